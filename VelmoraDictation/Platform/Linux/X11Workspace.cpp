#include "X11Workspace.h"

#include "X11WindowProperties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

namespace vrell {

namespace {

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

QString classOf(Display *display, Window window)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return {};
    QString windowClass = QString::fromLocal8Bit(hint.res_class);
    XFree(hint.res_name);
    XFree(hint.res_class);
    return windowClass;
}

// The process of the client that created `window`, as the X server itself
// knows it (X-Resource 1.2): for windows that do not name their process.
std::optional<qint32> processOfClient(Display *display, Window window)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XResQueryExtension(display, &eventBase, &errorBase) || !XResQueryVersion(display, &major, &minor)
        || (major == 1 && minor < 2)) {
        return std::nullopt;
    }
    XResClientIdSpec query{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue *values = nullptr;
    if (XResQueryClientIds(display, 1, &query, &count, &values) != Success)
        return std::nullopt;
    std::optional<qint32> process;
    for (long index = 0; index < count && !process; ++index) {
        const pid_t pid = XResGetClientPid(&values[index]);
        if (pid > 0)
            process = qint32(pid);
    }
    XResClientIdsDestroy(count, values);
    return process;
}

Window focusedWindow(Display *display)
{
    const Window root = DefaultRootWindow(display);
    if (const Window active = netActiveWindow(display); active != None)
        return active;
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
        m_connection = m_server == Server::xwayland ? X11Connection::openDefault() : X11Connection::openInSession();
    return m_connection.display();
}

std::optional<FrontmostApplication> X11Workspace::frontmostApplication() const
{
    Display *display = this->display();
    if (!display)
        return std::nullopt;
    const Window focused = m_server == Server::xwayland ? netActiveWindow(display) : focusedWindow(display);
    if (focused == None)
        return std::nullopt;
    // The focus may sit on a child of the application's window: walk up to
    // the first window that names its process, noting the first that names
    // its class.
    std::optional<Window> classified;
    for (std::optional<Window> window = focused; window; window = parentOf(display, *window)) {
        const QString windowClass = classOf(display, *window);
        if (!classified && !windowClass.isEmpty())
            classified = *window;
        if (const auto pid = cardinalProperty(display, *window, "_NET_WM_PID", XA_CARDINAL))
            return FrontmostApplication{qint32(*pid), windowClass};
    }
    // Toolkits such as Tk never set _NET_WM_PID: ask the server whose window it is.
    const Window window = classified.value_or(focused);
    if (const auto pid = processOfClient(display, window))
        return FrontmostApplication{*pid, classOf(display, window)};
    return std::nullopt;
}

} // namespace vrell
