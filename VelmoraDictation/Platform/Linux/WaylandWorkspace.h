#pragma once

#include "AtspiWorkspace.h"
#include "X11Workspace.h"

namespace vrell {

class AtspiAccessibility;

// The frontmost application of a Wayland session: ours or the one the
// accessibility bus reports active, else the XWayland window the compositor
// has focused, so that X11 applications without accessibility (terminals)
// are still reached.
class WaylandWorkspace final : public Workspace {
public:
    explicit WaylandWorkspace(const AtspiAccessibility &accessibility);
    std::optional<FrontmostApplication> frontmostApplication() const override;

private:
    AtspiWorkspace m_bus;
    X11Workspace m_xwayland{X11Workspace::Server::xwayland};
};

} // namespace vrell
