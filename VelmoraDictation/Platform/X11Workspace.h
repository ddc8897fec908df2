#pragma once

#include "Platform/Workspace.h"

typedef struct _XDisplay Display;

namespace vrell {

// The frontmost application of an X11 session: the window manager's active
// window (_NET_ACTIVE_WINDOW), or the input focus when no window manager
// names one, and the process (_NET_WM_PID) and class (WM_CLASS) of its
// top-level window.
class X11Workspace final : public Workspace {
public:
    X11Workspace() = default;
    ~X11Workspace() override;

    std::optional<FrontmostApplication> frontmostApplication() const override;

private:
    Display *display() const;

    mutable Display *m_display = nullptr;
};

} // namespace vrell
