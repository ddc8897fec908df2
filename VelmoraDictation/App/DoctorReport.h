#pragma once

#include "Permissions/PermissionStatus.h"

#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <optional>

namespace vrell {

// What "--doctor" prints: permissions, the fast model, the device-wide
// settings, the state directory and the microphones.
struct DoctorReport {
    QString version;
    PermissionStatus microphone = PermissionStatus::NotDetermined;
    PermissionStatus accessibility = PermissionStatus::Denied;
    bool modelDownloaded = false;
    QString hotkey;
    bool launchAtLogin = false;
    std::optional<QString> microphoneUID;
    bool onboardingComplete = false;
    bool liveTyping = false;
    bool handsFree = false;
    QString stateDir;
    QStringList inputDevices;

    // Reads this installation as it is now, without downloading, loading or
    // writing anything. Throws FileError when the settings cannot be opened.
    static DoctorReport gather();

    QJsonObject toJson() const;

    friend bool operator==(const DoctorReport &, const DoctorReport &) = default;
};

} // namespace vrell
