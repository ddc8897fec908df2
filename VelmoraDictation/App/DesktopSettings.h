#pragma once

#include "Support/LoginItem.h"
#include "UI/Settings/SettingsDesktop.h"

#include <QUrl>
#include <functional>
#include <optional>

namespace vrell {

class LoginItemRegistry;
class Permissions;

// The desktop as the settings window sees it: the permissions, the
// microphones, the login item and the system settings' links.
class DesktopSettings final : public SettingsDesktop {
public:
    struct Services {
        const Permissions &permissions;
        // Makes the permissions ask the desktop again; never, when empty.
        std::function<void()> recheckPermissions;
        // The microphones; none when empty.
        std::function<std::vector<AudioInputDevice>()> inputDevices;
        // Absent where the desktop keeps no login items.
        LoginItemRegistry *loginItems = nullptr;
        // The running executable: only the installed one is started at login.
        QString executablePath;
        std::function<bool(const QUrl &)> openURL;
    };

    explicit DesktopSettings(Services services);

    // An executable in a "bin" folder is installed; one in the build tree is not.
    static bool isInstalled(const QString &executablePath);

    PermissionStatus microphoneStatus() const override;
    PermissionStatus accessibilityStatus() const override;
    void recheckPermissions() override;
    void requestMicrophone(std::function<void()> done) override;
    void openSystemSettings(const QString &url) override;
    std::vector<AudioInputDevice> inputDevices() const override;
    bool canUseLoginItem() const override;
    bool loginItemIsEnabled() const override;
    bool setLoginItemEnabled(bool enabled) override;

private:
    Services m_services;
    std::optional<LoginItem> m_loginItem;
};

} // namespace vrell
