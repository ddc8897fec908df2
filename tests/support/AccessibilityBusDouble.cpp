/*
 * Holds the accessibility launcher's name and object path on the session bus for as long as the
 * double lives.
 */
#include "AccessibilityBusDouble.h"

#include <QDBusConnection>

namespace vrell::testing {

AccessibilityBusDouble::AccessibilityBusDouble()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object goes up before the name and comes down after it, so whoever sees the name finds
    // the object.
    bus.registerObject(QStringLiteral("/org/a11y/bus"), this, QDBusConnection::ExportAllSlots);
    m_registered = bus.registerService(QStringLiteral("org.a11y.Bus"));
}

AccessibilityBusDouble::~AccessibilityBusDouble()
{
    QDBusConnection::sessionBus().unregisterService(QStringLiteral("org.a11y.Bus"));
    QDBusConnection::sessionBus().unregisterObject(QStringLiteral("/org/a11y/bus"));
}

} // namespace vrell::testing
