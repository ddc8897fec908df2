/*
 * Keeps the desktop's colour scheme in a member, so that asking for it needs no bus call. The
 * value is read once on construction and again whenever the settings portal signals a change to
 * that key; changed() follows only when the result differs.
 */
#include "PortalDesktopAppearance.h"

#include "SettingsPortal.h"

#include <QDBusConnection>

namespace vrell {
namespace {

const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

} // namespace

PortalDesktopAppearance::PortalDesktopAppearance(QObject *parent)
    : DesktopAppearance(parent)
{
    read();
    QDBusConnection::sessionBus().connect(SettingsPortal::service, SettingsPortal::path, SettingsPortal::interface,
                                          QStringLiteral("SettingChanged"), this,
                                          SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void PortalDesktopAppearance::read()
{
    // color-scheme: 1 = prefers dark, 2 = prefers light, 0 = no preference.
    switch (SettingsPortal::read(appearance, colorSchemeKey).value_or(0).toUInt()) {
    case 1:
        m_colorScheme = ColorScheme::dark;
        break;
    case 2:
        m_colorScheme = ColorScheme::light;
        break;
    default:
        m_colorScheme = ColorScheme::noPreference;
    }
}

void PortalDesktopAppearance::settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &)
{
    if (nameSpace != appearance || key != colorSchemeKey)
        return;
    const ColorScheme before = m_colorScheme;
    // The value carried by the signal is ignored; reading again keeps the mapping in one place.
    read();
    if (m_colorScheme != before)
        emit changed();
}

} // namespace vrell
