/*
 * Decides from environment variables alone, where an unset variable counts the same as an empty
 * one.
 */
#include "WaylandSession.h"

#include <QString>

namespace vrell::WaylandSession {

bool isActive(const QProcessEnvironment &environment)
{
    return !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
        || environment.value(QStringLiteral("XDG_SESSION_TYPE")).compare(QLatin1String("wayland"), Qt::CaseInsensitive)
        == 0;
}

QByteArray windowPlatform(const QProcessEnvironment &environment)
{
    // Without DISPLAY there is no X server named for xcb to connect to, so Qt keeps its choice.
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty() || !isActive(environment)
        || environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return {};
    return QByteArrayLiteral("xcb");
}

} // namespace vrell::WaylandSession
