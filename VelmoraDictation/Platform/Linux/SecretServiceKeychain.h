#pragma once

#include "Platform/Keychain.h"

namespace vrell {

// The keychain over the desktop's Secret Service (qtkeychain). It never
// falls back to a plain-text store: no service, a locked collection or any
// other error is a failure.
class SecretServiceKeychain final : public Keychain {
public:
    ReadResult read(const QString &service, const QString &account) override;
    Status write(const QString &service, const QString &account, const QByteArray &secret) override;
    Status remove(const QString &service, const QString &account) override;
};

} // namespace vrell
