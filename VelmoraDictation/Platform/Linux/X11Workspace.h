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
    std::optional<FrontmostApplication> frontmostApplication() const override;

private:
    Display *display() const;

    // Opened on first use: the session may gain its display after start-up.
    mutable X11Connection m_connection;
};

} // namespace vrell
