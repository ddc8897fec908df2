#include "PortalPresence.h"

#include "PortalRequest.h"

namespace vrell {

PortalPresence::PortalPresence(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
{
    // Every name's changes: the bus matches no name by its prefix for Qt,
    // and each desktop's back end has a name of its own under one prefix.
    QDBusConnection(bus).connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                                 SLOT(ownerChanged(QString, QString, QString)));
}

void PortalPresence::ownerChanged(const QString &name, const QString &before, const QString &after)
{
    if (name != QLatin1String(PortalRequest::service) && !name.startsWith(u"org.freedesktop.impl.portal.desktop."))
        return;
    if (!before.isEmpty())
        emit vanished();
    if (!after.isEmpty())
        emit appeared();
}

} // namespace vrell
