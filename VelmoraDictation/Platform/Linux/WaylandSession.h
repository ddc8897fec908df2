#pragma once

namespace vrell::WaylandSession {

// Whether this login session is a Wayland one: its compositor is named, or
// the session says so. An X server there (XWayland) is not the session's.
bool isActive();

} // namespace vrell::WaylandSession
