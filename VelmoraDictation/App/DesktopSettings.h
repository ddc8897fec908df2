#pragma once

#include "Support/LoginItem.h"
#include "UI/Settings/SettingsDesktop.h"

#include <functional>
#include <optional>

namespace vrell {

class LoginItemRegistry;
class Permissions;

// The desktop as the settings window sees it: the permissions, the
// microphones, the login item and the desktop's settings application.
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
        // The desktop's settings application; none, when absent.
        SystemSettings *systemSettings = nullptr;
        // Tells the user a message; where a pane cannot be opened it says so.
        std::function<void(const QString &message)> tell;
        // Asks the desktop's own consent to typing; absent where its
        // settings give that access.
        std::function<void()> requestTypingAccess;
    };

    // What the user is told when the desktop has no settings for `pane`.
    static QString unavailableText(SystemSettingsPane pane);

    explicit DesktopSettings(Services services);

    // An executable in a "bin" folder is installed; one in the build tree is not.
    static bool isInstalled(const QString &executablePath);

    PermissionStatus microphoneStatus() const override;
    PermissionStatus accessibilityStatus() const override;
    void recheckPermissions() override;
    void requestMicrophone(std::function<void()> done) override;
    bool asksTypingConsent() const override { return bool(m_services.requestTypingAccess); }
    void requestTypingAccess() override;
    void openSystemSettings(SystemSettingsPane pane) override;
    std::vector<AudioInputDevice> inputDevices() const override;
    bool canUseLoginItem() const override;
    bool loginItemIsEnabled() const override;
    bool setLoginItemEnabled(bool enabled) override;

private:
    Services m_services;
    std::optional<LoginItem> m_loginItem;
};

} // namespace vrell
