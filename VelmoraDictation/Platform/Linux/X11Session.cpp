/*
 * Answers yes when no Wayland session is active and DISPLAY is non-empty.
 */
#include "X11Session.h"

#include "WaylandSession.h"

#include <QString>

namespace vrell::X11Session {

bool isAvailable()
{
    return !WaylandSession::isActive() && !qEnvironmentVariableIsEmpty("DISPLAY");
}

} // namespace vrell::X11Session
