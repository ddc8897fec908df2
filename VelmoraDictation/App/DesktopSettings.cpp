#include "DesktopSettings.h"

#include "Permissions/Permissions.h"

#include <QDir>
#include <QFileInfo>

namespace vrell {

DesktopSettings::DesktopSettings(Services services)
    : m_services(std::move(services))
{
    if (m_services.loginItems)
        m_loginItem.emplace(*m_services.loginItems);
}

bool DesktopSettings::isInstalled(const QString &executablePath)
{
    return !executablePath.isEmpty() && QFileInfo(executablePath).absoluteDir().dirName() == QStringLiteral("bin");
}

PermissionStatus DesktopSettings::microphoneStatus() const
{
    return m_services.permissions.microphoneStatus();
}

PermissionStatus DesktopSettings::accessibilityStatus() const
{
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
    m_services.permissions.requestMicrophone([done = std::move(done)](bool) { done(); });
}

void DesktopSettings::openSystemSettings(const QString &url)
{
    if (m_services.openURL)
        m_services.openURL(QUrl(url));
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
