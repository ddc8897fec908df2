/*
 * Reads single 32-bit values from window properties, and through them the active window that the
 * window manager names on the root window.
 */
#include "X11WindowProperties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vrell {

std::optional<unsigned long> cardinalProperty(Display *display, X11Window window, const char *name, X11Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    const Atom property = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format, &count, &remaining,
                           &data)
            != Success
        || !data) {
        return std::nullopt;
    }
    std::optional<unsigned long> value;
    // Xlib returns format 32 data as unsigned long, even where that is 64 bits wide, hence the
    // cast. A property of another type or an empty one gives no value.
    if (actualType == type && format == 32 && count == 1)
        value = *reinterpret_cast<unsigned long *>(data);
    XFree(data);
    return value;
}

X11Window netActiveWindow(Display *display)
{
    const auto active = cardinalProperty(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active ? Window(*active) : None;
}

} // namespace vrell
