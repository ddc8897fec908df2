/*
 * Reads the screen saver extension's idle counter and turns its milliseconds into seconds, 1500
 * becoming 1.5. Without a display, the extension or an answer the result is 0, as if input had
 * just come; a missing connection is tried again at the next call.
 */
#include "X11InputIdleTime.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace vrell {

Display *X11InputIdleTime::display() const
{
    if (!m_connection)
        m_connection = X11Connection::openInSession();
    return m_connection.display();
}

double X11InputIdleTime::secondsSinceLastInput() const
{
    Display *display = this->display();
    int eventBase = 0, errorBase = 0;
    if (!display || !XScreenSaverQueryExtension(display, &eventBase, &errorBase))
        return 0;
    XScreenSaverInfo *info = XScreenSaverAllocInfo();
    if (!info)
        return 0;
    double seconds = 0;
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info))
        seconds = double(info->idle) / 1000;
    XFree(info);
    return seconds;
}

} // namespace vrell
