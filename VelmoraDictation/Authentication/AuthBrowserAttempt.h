#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace vrell {

// What the user came to the account service's page to do.
enum class AuthBrowserIntent { signIn, signUp, reset };

// A browser sign-in attempt as the account service started it.
struct AuthBrowserAttempt {
    QString id;
    QString expiresAt;
    double pollIntervalMs = 0;
    QString signInUrl;

    // All four members required, of their types; nothing otherwise.
    static std::optional<AuthBrowserAttempt> fromJson(const QJsonValue &value);

    // The page to open for `intent`, after checking the attempt strictly
    // against `allowedHosts` and `now`. Throws AuthFailure.
    QUrl browserURL(AuthBrowserIntent intent, const QDateTime &now, const QStringList &allowedHosts) const;

    bool operator==(const AuthBrowserAttempt &) const = default;
};

// 43 characters of A-Z, a-z, 0-9, "_" or "-".
bool isAttemptIdentifier(const QString &id);

} // namespace vrell
