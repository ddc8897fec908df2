#pragma once

#include "Platform/Workspace.h"
#include "X11Connection.h"

namespace vrell {

// The frontmost application of an X11 session: the window manager's active
// window (_NET_ACTIVE_WINDOW), or the input focus when no window manager
// names one, and the process (_NET_WM_PID, or the X-Resource extension for
// windows without it) and class (WM_CLASS) of its top-level window.
class X11Workspace final : public Workspace {
public:
    enum class Server {
        loginSession,
        // A Wayland compositor's XWayland: it names as active only the X11
        // window it has focused, none while a Wayland window has focus, and
        // parks the input focus on a window of its own meanwhile.
        xwayland,
    };

    explicit X11Workspace(Server server = Server::loginSession)
        : m_server(server)
    {
    }

    std::optional<FrontmostApplication> frontmostApplication() const override;

private:
    Display *display() const;

    Server m_server;
    // Opened on first use: the session may gain its display after start-up.
    mutable X11Connection m_connection;
};

} // namespace vrell
