#pragma once

#include "Platform/Accessibility.h"

namespace vrell {

// Focus and selection from the AT-SPI accessibility bus. X11 has no trust
// gate for assistive technologies, so the process is always trusted.
class AtspiAccessibility final : public Accessibility {
public:
    bool isTrusted() const override;
    std::optional<FocusedElement> focusedElement(qint32 processIdentifier) const override;

private:
    bool connect() const;

    mutable bool m_connected = false;
};

} // namespace vrell
