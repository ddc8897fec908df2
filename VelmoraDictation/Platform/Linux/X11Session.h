#pragma once

namespace vrell::X11Session {

// Whether this login session is an X11 one we can reach. Under Wayland an X
// server (XWayland) may exist but sees only its own clients' keys, so it
// does not count.
bool isAvailable();

} // namespace vrell::X11Session
