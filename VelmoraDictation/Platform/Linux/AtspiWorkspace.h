#pragma once

#include "Platform/InputWatch.h"
#include "Platform/Workspace.h"

struct _AtspiEvent;
struct _AtspiEventListener;

namespace vrell {

class AtspiAccessibility;

// The frontmost application where the window system does not tell (Wayland):
// the application whose window the accessibility bus reports active, named by
// its accessible name. An application without accessibility is not seen.
class AtspiWorkspace final : public Workspace {
public:
    explicit AtspiWorkspace(const AtspiAccessibility &accessibility);
    std::optional<FrontmostApplication> frontmostApplication() const override;

private:
    const AtspiAccessibility &m_accessibility;
};

// Switches of the active window as the accessibility bus reports them; keys
// and clicks of other applications are not seen there.
class AtspiInputWatch final : public InputWatch {
public:
    explicit AtspiInputWatch(const AtspiAccessibility &accessibility);
    ~AtspiInputWatch() override;

    void start(Handler handler) override;
    void stop() override;

private:
    static void activated(_AtspiEvent *event, void *self);

    const AtspiAccessibility &m_accessibility;
    _AtspiEventListener *m_listener = nullptr;
    Handler m_handler;
};

} // namespace vrell
