/*
 * Opens the default display, for openInSession() after a check of the session; destroying the
 * object that holds it closes the connection.
 */
#include "X11Connection.h"

#include "X11Session.h"

#include <X11/Xlib.h>

namespace vrell {

void X11Connection::Closer::operator()(Display *display) const
{
    XCloseDisplay(display);
}

X11Connection X11Connection::openDefault()
{
    return X11Connection(XOpenDisplay(nullptr));
}

X11Connection X11Connection::openInSession()
{
    if (!X11Session::isAvailable())
        return {};
    return openDefault();
}

} // namespace vrell
