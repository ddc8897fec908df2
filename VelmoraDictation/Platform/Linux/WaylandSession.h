#pragma once

#include <QByteArray>
#include <QProcessEnvironment>

namespace vrell::WaylandSession {

// Whether this login session is a Wayland one: its compositor is named, or
// the session says so. An X server there (XWayland) is not the session's.
bool isActive(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// The Qt platform for the application's own windows, or empty for Qt's own
// choice. In a Wayland session with XWayland it is X11 ("xcb"): a native
// Wayland window cannot place itself, and on KWin a shown one takes focus
// from the user's application whatever its flags say, so the words typed
// for the user would land in it. A platform the user names wins.
QByteArray windowPlatform(const QProcessEnvironment &environment);

} // namespace vrell::WaylandSession
