#pragma once

#include <optional>

typedef struct _XDisplay Display;

namespace vrell {

// Xlib's Window and Atom, without its macros.
using X11Window = unsigned long;
using X11Atom = unsigned long;

// One 32-bit value of a window's property of this type; none when the
// window lacks it.
std::optional<unsigned long> cardinalProperty(Display *display, X11Window window, const char *name, X11Atom type);
// The window the window manager names active (_NET_ACTIVE_WINDOW); 0 (None)
// when it names none.
X11Window netActiveWindow(Display *display);

} // namespace vrell
