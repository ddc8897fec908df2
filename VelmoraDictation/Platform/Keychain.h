#pragma once

#include <QByteArray>
#include <QString>

namespace vrell {

// The user's secret store: one secret per service and account, kept only
// where the system keeps secrets, never in a plain file. Calls are
// synchronous and made on the main thread.
class Keychain {
public:
    enum class Status { Success, NotFound, Failed };

    struct ReadResult {
        Status status = Status::Failed;
        QByteArray secret;

        bool operator==(const ReadResult &) const = default;
    };

    virtual ~Keychain() = default;

    virtual ReadResult read(const QString &service, const QString &account) = 0;
    // Stores the secret, replacing an earlier one.
    virtual Status write(const QString &service, const QString &account, const QByteArray &secret) = 0;
    // NotFound when there was nothing to remove.
    virtual Status remove(const QString &service, const QString &account) = 0;
};

} // namespace vrell
