#pragma once

#include "ExclusiveGroupFocus.h"
#include "FocusIndicator.h"
#include "MultiLineFocusKeys.h"
#include "ScrollAreaFocus.h"
#include "ValueControlWheel.h"

namespace vrell {

// What every window of the application does for keyboard users: the
// focused control shows the brand's focus ring while the keyboard leads,
// Ctrl+Tab leaves a multi-line field, an exclusive group of buttons is one
// Tab stop on its checked button, no page's scroller is a Tab stop, and the
// wheel over a value control the user has not moved to scrolls the page.
// The application makes one before its first window.
class KeyboardAccess final {
public:
    const FocusIndicator &focusIndicator() const { return m_focusIndicator; }

private:
    FocusIndicator m_focusIndicator;
    MultiLineFocusKeys m_multiLineFocusKeys;
    ExclusiveGroupFocus m_exclusiveGroupFocus;
    ScrollAreaFocus m_scrollAreaFocus;
    ValueControlWheel m_valueControlWheel;
};

} // namespace vrell
