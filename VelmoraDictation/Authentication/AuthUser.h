#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace vrell {

// An account as the account service names it.
struct AuthUser {
    QString id;
    QString name;
    QString email;
    std::optional<bool> emailVerified;

    // An id and an email, and an email not known to be unverified.
    bool isValid() const { return !id.isEmpty() && !email.isEmpty() && emailVerified != false; }

    // "id", "name" and "email" must be strings; "emailVerified" may be
    // absent or null. Nothing when the value does not decode.
    static std::optional<AuthUser> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const AuthUser &) const = default;
};

// A completed browser sign-in: the issued token and its user.
struct AuthSession {
    QString token;
    AuthUser user;

    bool operator==(const AuthSession &) const = default;
};

// The holder of a token, and the replacement token the service handed out.
struct AuthIdentity {
    std::optional<AuthUser> user;
    std::optional<QString> rotatedToken;

    bool operator==(const AuthIdentity &) const = default;
};

// A pending two-factor challenge; kept in the model, never created.
struct AuthChallenge {
    QString cookie;
    QDateTime expiresAt;

    bool operator==(const AuthChallenge &) const = default;
};

// Parses an internet date-time, with fractional seconds or without.
std::optional<QDateTime> parseInternetDateTime(const QString &text);

} // namespace vrell
