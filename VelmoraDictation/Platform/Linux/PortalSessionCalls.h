#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

namespace vrell::PortalSessionCalls {

// The call that ends a portal session.
QDBusMessage close(const QString &session);

// Hands (watch) or stops handing the session's Closed signal to `slot` of
// `receiver`, a slot taking the QDBusMessage; nothing without a session.
void watchClosed(QDBusConnection &bus, const QString &session, QObject *receiver, const char *slot, bool watch);

} // namespace vrell::PortalSessionCalls
