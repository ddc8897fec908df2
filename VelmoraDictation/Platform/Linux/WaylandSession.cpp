#include "WaylandSession.h"

#include <QString>

namespace vrell::WaylandSession {

bool isActive()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

} // namespace vrell::WaylandSession
