#pragma once

#include "Audio/AudioInputDevice.h"
#include "Permissions/PermissionStatus.h"
#include "Platform/SystemSettings.h"

#include <QString>
#include <functional>
#include <vector>

namespace vrell {

// What the settings window asks of the desktop: the permissions as they
// stand now, the microphones, the login item and the system settings.
// Main thread only.
class SettingsDesktop {
public:
    virtual ~SettingsDesktop() = default;

    virtual PermissionStatus microphoneStatus() const = 0;
    // Only Granted or Denied.
    virtual PermissionStatus accessibilityStatus() const = 0;
    // Forgets what was learnt of both, so that the next readings ask the
    // desktop again.
    virtual void recheckPermissions() = 0;
    // `done` runs on the main thread whatever the answer.
    virtual void requestMicrophone(std::function<void()> done) = 0;
    // Whether typing access is the desktop's own consent, asked through its
    // dialog rather than given in its settings.
    virtual bool asksTypingConsent() const { return false; }
    virtual void requestTypingAccess() { }
    // Where the desktop has no such settings, says so.
    virtual void openSystemSettings(SystemSettingsPane pane) = 0;

    // In the sound server's order; empty when the list cannot be read.
    virtual std::vector<AudioInputDevice> inputDevices() const = 0;

    // Whether this program can be started at login at all (it is the
    // installed application).
    virtual bool canUseLoginItem() const = 0;
    virtual bool loginItemIsEnabled() const = 0;
    // Whether the change succeeded.
    virtual bool setLoginItemEnabled(bool enabled) = 0;
};

} // namespace vrell
