#include "X11Workspace.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vrell {

namespace {

std::optional<unsigned long> cardinalProperty(Display *display, Window window, const char *name, Atom type)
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
    if (actualType == type && format == 32 && count == 1)
        value = *reinterpret_cast<unsigned long *>(data);
    XFree(data);
    return value;
}

std::optional<Window> parentOf(Display *display, Window window)
{
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return std::nullopt;
    if (children)
        XFree(children);
    if (parent == 0 || parent == root)
        return std::nullopt;
    return parent;
}

Window focusedWindow(Display *display)
{
    const Window root = DefaultRootWindow(display);
    if (const auto active = cardinalProperty(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW); active && *active != 0)
        return Window(*active);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == PointerRoot || focus == root)
        return None;
    return focus;
}

} // namespace

Display *X11Workspace::display() const
{
    if (!m_connection)
        m_connection = X11Connection::openInSession();
    return m_connection.display();
}

std::optional<FrontmostApplication> X11Workspace::frontmostApplication() const
{
    Display *display = this->display();
    if (!display)
        return std::nullopt;
    // The focus may sit on a child of the application's window: walk up to
    // the first window that names its process.
    for (std::optional<Window> window = focusedWindow(display); window && *window != None;
         window = parentOf(display, *window)) {
        const auto pid = cardinalProperty(display, *window, "_NET_WM_PID", XA_CARDINAL);
        if (!pid)
            continue;
        FrontmostApplication application{qint32(*pid), {}};
        XClassHint hint{};
        if (XGetClassHint(display, *window, &hint)) {
            application.windowClass = QString::fromLocal8Bit(hint.res_class);
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        return application;
    }
    return std::nullopt;
}

} // namespace vrell
