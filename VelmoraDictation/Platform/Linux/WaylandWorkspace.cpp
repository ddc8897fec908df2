/*
 * Tries two sources for the frontmost application in a fixed order, asking the second only when
 * the first returns nothing.
 */
#include "WaylandWorkspace.h"

namespace vrell {

WaylandWorkspace::WaylandWorkspace(const AtspiAccessibility &accessibility)
    : m_bus(accessibility)
{
}

std::optional<FrontmostApplication> WaylandWorkspace::frontmostApplication() const
{
    if (auto active = m_bus.frontmostApplication())
        return active;
    return m_xwayland.frontmostApplication();
}

} // namespace vrell
