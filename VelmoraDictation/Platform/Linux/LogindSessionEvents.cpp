/*
 * Turns D-Bus signals from logind and the screen saver into the application's session events.
 * Nothing is observed until start(), which makes the subscriptions once; from then on the slots
 * translate each signal as it arrives. The sources are independent, so a missing system bus or
 * logind session costs only its own events.
 */
#include "LogindSessionEvents.h"

#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QLoggingCategory>
#include <unistd.h>

namespace vrell {

namespace {

Q_LOGGING_CATEGORY(sessionLog, "vrell.session")

const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

LogindSessionEvents::LogindSessionEvents(QObject *parent)
    : SessionEvents(parent)
{
}

void LogindSessionEvents::start()
{
    // A second run would connect the signals again, and each event would then be emitted twice.
    if (m_started)
        return;
    m_started = true;

    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        system.connect(login1Service, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                       SLOT(prepareForSleep(bool)));
        // Lock, Unlock and PropertiesChanged come from the session's own object, so its path must
        // be known before connecting; sleep needs only the manager.
        const QString session = sessionPath();
        if (!session.isEmpty()) {
            // Connected signal to signal: logind's Lock is passed straight on, with no slot
            // between.
            system.connect(login1Service, session, sessionInterface, QStringLiteral("Lock"), this,
                           SIGNAL(screenLocked()));
            system.connect(login1Service, session, sessionInterface, QStringLiteral("Unlock"), this,
                           SIGNAL(screenUnlocked()));
            system.connect(login1Service, session, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                           SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
        } else {
            qCInfo(sessionLog) << "No logind session for this process; lock and session switches are not observed";
        }
    } else {
        qCInfo(sessionLog) << "No system bus; sleep and wake are not observed";
    }

    QDBusConnection user = QDBusConnection::sessionBus();
    // The empty service name matches any sender, so the signal is heard whichever program owns the
    // screen saver. A lock told both here and by logind is emitted twice, as nothing merges the
    // two.
    if (user.isConnected())
        user.connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"),
                     QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                     SLOT(screenSaverActiveChanged(bool)));
}

QString LogindSessionEvents::sessionPath() const
{
    QDBusInterface manager(login1Service, managerPath, managerInterface, QDBusConnection::systemBus());
    if (!manager.isValid())
        return {};
    // The call blocks until logind answers. An error, as for a process outside any session, gives
    // an empty path.
    const QDBusReply<QDBusObjectPath> reply = manager.call(QStringLiteral("GetSessionByPID"),
                                                           static_cast<quint32>(getpid()));
    return reply.isValid() ? reply.value().path() : QString();
}

void LogindSessionEvents::prepareForSleep(bool start)
{
    // logind sends this signal twice for each sleep: true before it, false after waking.
    if (start)
        emit willSleep();
    else
        emit didWake();
}

void LogindSessionEvents::sessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                   const QStringList &)
{
    // PropertiesChanged covers every interface of the object, so the first argument tells whose
    // properties these are.
    if (interface != sessionInterface)
        return;
    const auto active = changed.constFind(QStringLiteral("Active"));
    // Only changed properties are in the map; without Active, the session was neither switched to
    // nor away from.
    if (active == changed.cend())
        return;
    if (active->toBool())
        emit sessionBecameActive();
    else
        emit sessionResignedActive();
}

void LogindSessionEvents::screenSaverActiveChanged(bool active)
{
    if (active)
        emit screenLocked();
    else
        emit screenUnlocked();
}

} // namespace vrell
