#pragma once

#include "AuthCredentialStore.h"
#include "Platform/Keychain.h"

#include <QSettings>

namespace vrell {

// The session token in the keychain, under an account named after the API
// host, and the signed-out flag in the device-wide defaults. The token is
// never logged, shown or written anywhere else.
class AuthKeychain final : public AuthCredentialStore {
public:
    // `keychain` and `defaults` must outlive the store.
    AuthKeychain(Keychain &keychain, QSettings &defaults, QString apiHost);

    // The product identifier followed by ".authentication".
    static QString defaultService();

    QString service() const { return m_service; }
    QString account() const;
    QString signedOutKey() const;

    bool isExplicitlySignedOut() const override;
    void setExplicitlySignedOut(bool signedOut) override;
    std::optional<QString> read() override;
    void save(const QString &token) override;
    void clear() override;

private:
    Keychain &m_keychain;
    QSettings &m_defaults;
    QString m_apiHost;
    QString m_service;
};

} // namespace vrell
