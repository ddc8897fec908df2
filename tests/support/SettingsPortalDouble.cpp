/*
 * Exports an object with the settings portal's interface on the session bus and answers reads from
 * one table, whose keys join namespace and key as in "org.freedesktop.appearance/contrast". A
 * change is stored before its signal goes out, so a listener that reads again on the signal gets
 * the new value.
 */
#include "SettingsPortalDouble.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace vrell::testing {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

} // namespace

SettingsPortalDouble::SettingsPortalDouble()
{
    for (const char *key : {"contrast", "reduced-motion", "color-scheme"})
        set(QString::fromLatin1(key), 0U);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Exported before the name is claimed, so a client that sees the name appear finds the object
    // already there.
    bus.registerObject(portalPath, this, QDBusConnection::ExportAllSlots);
    m_registered = bus.registerService(portalService);
}

SettingsPortalDouble::~SettingsPortalDouble()
{
    QDBusConnection::sessionBus().unregisterService(portalService);
    QDBusConnection::sessionBus().unregisterObject(portalPath);
}

void SettingsPortalDouble::set(const QString &key, uint value)
{
    m_values.insert(appearance + QLatin1Char('/') + key, value);
}

void SettingsPortalDouble::change(const QString &key, uint value)
{
    set(key, value);
    QDBusMessage signal = QDBusMessage::createSignal(portalPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                     QStringLiteral("SettingChanged"));
    signal << appearance << key << QVariant::fromValue(QDBusVariant(value));
    QDBusConnection::sessionBus().send(signal);
}

QDBusVariant SettingsPortalDouble::Read(const QString &nameSpace, const QString &key)
{
    // A namespace or key missing from the table reads as 0, not as a D-Bus error.
    return QDBusVariant(m_values.value(nameSpace + QLatin1Char('/') + key, 0U));
}

} // namespace vrell::testing
