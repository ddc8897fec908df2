#pragma once

#include "OwnWindows.h"
#include "Platform/Accessibility.h"

#include <QDBusConnection>
#include <optional>

namespace vrell {

// Focus and selection from the AT-SPI accessibility bus, and edits through
// a field's editable text there; nothing when the bus cannot be reached. Our
// own process is answered by the application itself, never through the bus.
class AtspiAccessibility final : public Accessibility {
public:
    AtspiAccessibility() = default;
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility &) = delete;
    AtspiAccessibility &operator=(const AtspiAccessibility &) = delete;

    std::optional<FocusedElement> focusedElement(qint32 processIdentifier) const override;
    FocusReading readFocus(qint32 processIdentifier) const override;
    TextEditOutcome rewriteBeforeCaret(const AccessibleElement &element, const QString &shown,
                                       const QString &wanted) const override;
    // Reaches the accessibility bus, once; false while it cannot be reached.
    // The first try waits for the bus's launcher to start.
    bool connect() const;

private:
    // Our own connection to the bus, for calls libatspi has no way to
    // address to an element named by its bus and path.
    std::optional<QDBusConnection> editingBus() const;

    OwnWindows m_ownWindows;
    mutable QString m_editingConnection;
    mutable bool m_askedForAddress = false;
    mutable bool m_connected = false;
};

} // namespace vrell
