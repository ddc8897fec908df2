#pragma once

#include "OwnWindows.h"
#include "Platform/Accessibility.h"

namespace vrell {

// Focus and selection from the AT-SPI accessibility bus; nothing when the
// bus cannot be reached. Our own process is answered by the application
// itself, never through the bus.
class AtspiAccessibility final : public Accessibility {
public:
    std::optional<FocusedElement> focusedElement(qint32 processIdentifier) const override;
    FocusReading readFocus(qint32 processIdentifier) const override;
    // Reaches the accessibility bus, once; false while it cannot be reached.
    // The first try waits for the bus's launcher to start.
    bool connect() const;

private:
    OwnWindows m_ownWindows;
    mutable bool m_askedForAddress = false;
    mutable bool m_connected = false;
};

} // namespace vrell
