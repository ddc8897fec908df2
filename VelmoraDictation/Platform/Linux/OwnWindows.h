#pragma once

#include "Platform/Accessibility.h"
#include "Platform/Workspace.h"

namespace vrell {

// Focus inside this application's own windows, as the application itself
// knows it. Our accessibility bridge answers the bus on the main thread, so
// asking the bus about ourselves from there waits for an answer that cannot
// come until the call gives up. Main thread only.
class OwnWindows final : public Workspace, public Accessibility {
public:
    static bool isOwnProcess(qint32 processIdentifier);

    // This process, named as the bus names it, while one of its windows has focus.
    std::optional<FrontmostApplication> frontmostApplication() const override;
    // The element with keyboard focus in our focused window, for our own process only.
    std::optional<FocusedElement> focusedElement(qint32 processIdentifier) const override;
    // Our own fields take their words by keys.
    TextEditOutcome rewriteBeforeCaret(const AccessibleElement &, const QString &, const QString &) const override
    {
        return TextEditOutcome::unavailable;
    }
};

} // namespace vrell
