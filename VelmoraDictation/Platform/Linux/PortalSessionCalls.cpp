/*
 * Holds the two things done to any portal session by its path: building the message that closes
 * it, which the caller has to send, and following its Closed signal.
 */
#include "PortalSessionCalls.h"

#include "PortalRequest.h"

namespace vrell::PortalSessionCalls {
namespace {

QString sessionInterface()
{
    return QStringLiteral("org.freedesktop.portal.Session");
}

} // namespace

QDBusMessage close(const QString &session)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(PortalRequest::service), session, sessionInterface(),
                                          QStringLiteral("Close"));
}

void watchClosed(QDBusConnection &bus, const QString &session, QObject *receiver, const char *slot, bool watch)
{
    // Qt takes an empty path to mean any object, which would bring in the signals of other
    // sessions.
    if (session.isEmpty())
        return;
    const QString service = QString::fromLatin1(PortalRequest::service);
    if (watch)
        bus.connect(service, session, sessionInterface(), QStringLiteral("Closed"), receiver, slot);
    else
        bus.disconnect(service, session, sessionInterface(), QStringLiteral("Closed"), receiver, slot);
}

} // namespace vrell::PortalSessionCalls
