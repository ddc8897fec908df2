#pragma once

#include "Authentication/AuthServiceSettings.h"
#include "LoopbackHttpServer.h"

#include <QJsonObject>
#include <QString>

namespace vrell::testing {

// Settings that send the client to a loopback server; the sign-in page
// hosts stay the build's.
inline AuthServiceSettings loopbackSettings(const LoopbackHttpServer &server)
{
    AuthServiceSettings settings = AuthServiceSettings::fromBuild();
    settings.apiOrigin = server.baseUrl();
    return settings;
}

inline const QString attemptID = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");

inline QJsonObject userJson(const QString &id = QStringLiteral("user-1"))
{
    return QJsonObject{{"id", id}, {"name", "Ada"}, {"email", "ada@example.com"}, {"emailVerified", true}};
}

inline QString signInPage(const QString &id = attemptID)
{
    return QStringLiteral("https://%1/app-sign-in?attempt=%2")
        .arg(AuthServiceSettings::fromBuild().signInHosts.first(), id);
}

} // namespace vrell::testing
