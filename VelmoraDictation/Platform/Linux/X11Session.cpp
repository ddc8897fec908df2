#include "X11Session.h"

#include <QString>

namespace vrell::X11Session {

bool isAvailable()
{
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

} // namespace vrell::X11Session
