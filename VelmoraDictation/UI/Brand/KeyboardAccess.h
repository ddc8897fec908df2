#pragma once

#include "ExclusiveGroupFocus.h"
#include "FocusIndicator.h"
#include "MultiLineFocusKeys.h"

namespace vrell {

// What every window of the application does for keyboard users: the
// focused control shows the brand's focus ring, Ctrl+Tab leaves a
// multi-line field, and an exclusive group of buttons is one Tab stop on
// its checked button. The application makes one before its first window.
class KeyboardAccess final {
public:
    const FocusIndicator &focusIndicator() const { return m_focusIndicator; }

private:
    FocusIndicator m_focusIndicator;
    MultiLineFocusKeys m_multiLineFocusKeys;
    ExclusiveGroupFocus m_exclusiveGroupFocus;
};

} // namespace vrell
