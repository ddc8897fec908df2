#pragma once

#include "Platform/InputWatch.h"
#include "Platform/Workspace.h"

#include <optional>

struct _AtspiEvent;
struct _AtspiEventListener;

namespace vrell {

class AtspiAccessibility;

// The frontmost application where the window system does not tell (Wayland):
// ours while one of our windows has focus, else the application whose window
// the accessibility bus reports active, named by its accessible name. An
// application without accessibility is not seen.
class AtspiWorkspace final : public Workspace {
public:
    explicit AtspiWorkspace(const AtspiAccessibility &accessibility);
    std::optional<FrontmostApplication> frontmostApplication() const override;

private:
    const AtspiAccessibility &m_accessibility;
};

// Switches of the active window as the accessibility bus reports them; keys
// and clicks of other applications are not seen there. An application
// without accessibility taking focus shows only as the window before it
// losing focus with no accessible window active after it: that is a switch
// to an application that cannot be named.
class AtspiInputWatch final : public InputWatch {
public:
    // The process reported for an application the bus cannot name; the
    // bus names every destination it gives by its own process.
    static constexpr qint32 unnamedApplication = 0;

    enum class WindowEvent { activated, deactivated };

    explicit AtspiInputWatch(const AtspiAccessibility &accessibility);
    ~AtspiInputWatch() override;

    void start(Handler handler) override;
    void stop() override;
    // Its switches name the process only.
    QString activeWindow() const override { return {}; }

    // The switch a window event reports, given the process of the window it
    // names and the process whose window is active as it arrives (none when
    // no accessible window is).
    static WatchedInput activation(WindowEvent event, qint32 windowProcess, std::optional<qint32> activeProcess);

private:
    static void changed(_AtspiEvent *event, void *self);

    const AtspiAccessibility &m_accessibility;
    _AtspiEventListener *m_listener = nullptr;
    Handler m_handler;
};

} // namespace vrell
