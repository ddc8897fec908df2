/*
 * Answers the settings window from the services it was given and passes the window's requests on
 * to them. Permissions are read on each call and not cached here, so a status shown after
 * recheckPermissions is whatever the permissions then report. Missing optional services turn into
 * a plain answer, such as an empty list or false, or into no action.
 */
#include "DesktopSettings.h"

#include "Permissions/Permissions.h"

#include <QDir>
#include <QFileInfo>

namespace vrell {

DesktopSettings::DesktopSettings(Services services)
    : m_services(std::move(services))
{
    // Without a registry the login item stays unset, and the three login item methods below then
    // answer false.
    if (m_services.loginItems)
        m_loginItem.emplace(*m_services.loginItems);
}

bool DesktopSettings::isInstalled(const QString &executablePath)
{
    // Only the direct parent folder's name counts: /opt/app/bin/run is installed,
    // /opt/app/bin/debug/run is not.
    return !executablePath.isEmpty() && QFileInfo(executablePath).absoluteDir().dirName() == QStringLiteral("bin");
}

PermissionStatus DesktopSettings::microphoneStatus() const
{
    return m_services.permissions.microphoneStatus();
}

PermissionStatus DesktopSettings::accessibilityStatus() const
{
    // Anything short of Granted is reported as Denied, so the window sees just two states here.
    return m_services.permissions.accessibilityStatus() == PermissionStatus::Granted ? PermissionStatus::Granted
                                                                                     : PermissionStatus::Denied;
}

void DesktopSettings::recheckPermissions()
{
    if (m_services.recheckPermissions)
        m_services.recheckPermissions();
}

void DesktopSettings::requestMicrophone(std::function<void()> done)
{
    // The answer itself is dropped: done only says that the asking is over, and microphoneStatus
    // tells the outcome.
    m_services.permissions.requestMicrophone([done = std::move(done)](bool) { done(); });
}

void DesktopSettings::requestTypingAccess()
{
    if (m_services.requestTypingAccess)
        m_services.requestTypingAccess();
}

QString DesktopSettings::unavailableText(SystemSettingsPane pane)
{
    QString settings;
    switch (pane) {
    case SystemSettingsPane::microphone:
        settings = QStringLiteral("sound");
        break;
    case SystemSettingsPane::accessibility:
        settings = QStringLiteral("accessibility");
        break;
    case SystemSettingsPane::calendars:
    case SystemSettingsPane::reminders:
        settings = QStringLiteral("online accounts");
        break;
    }
    return QStringLiteral("Velmora Vrell could not open this desktop\u2019s %1 settings: no settings application "
                          "for them was found. Open them from your desktop\u2019s own settings.")
        .arg(settings);
}

void DesktopSettings::openSystemSettings(SystemSettingsPane pane)
{
    // The message is told both without a settings application and when that application cannot
    // open the pane.
    if (m_services.systemSettings && m_services.systemSettings->open(pane))
        return;
    if (m_services.tell)
        m_services.tell(unavailableText(pane));
}

std::vector<AudioInputDevice> DesktopSettings::inputDevices() const
{
    return m_services.inputDevices ? m_services.inputDevices() : std::vector<AudioInputDevice>{};
}

bool DesktopSettings::canUseLoginItem() const
{
    return m_loginItem && isInstalled(m_services.executablePath);
}

bool DesktopSettings::loginItemIsEnabled() const
{
    return m_loginItem && m_loginItem->isEnabled();
}

bool DesktopSettings::setLoginItemEnabled(bool enabled)
{
    return m_loginItem && m_loginItem->setEnabled(enabled);
}

} // namespace vrell
