#pragma once

#include "AtspiWorkspace.h"
#include "KWinActiveWindow.h"
#include "Platform/InputWatch.h"

namespace vrell {

class AtspiAccessibility;

// Switches of the active window in a Wayland session, told as early as the
// desktop tells them: by the compositor itself where it does (KWin), which
// is before the window takes its keys, and by the accessibility bus
// everywhere, which is some milliseconds after. A key posted in between
// would reach the new window. Only the compositor names the window itself.
// Keys and clicks of other applications are not seen.
class WaylandInputWatch final : public InputWatch {
public:
    WaylandInputWatch(const AtspiAccessibility &accessibility, QDBusConnection bus);

    void start(Handler handler) override;
    void stop() override;
    QString activeWindow() const override;

    // Whether the compositor's own news is coming.
    bool hearsTheCompositor() const { return m_compositor.isReporting(); }
    // The compositor's switches of the active window, counted as they arrive.
    const WindowActivations &activations() const { return m_compositor.activations(); }

private:
    AtspiInputWatch m_bus;
    KWinActiveWindow m_compositor;
    Handler m_handler;
};

} // namespace vrell
