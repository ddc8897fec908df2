#pragma once

#include "PermissionStatus.h"
#include "Platform/PrivacyProbe.h"

#include <QString>
#include <functional>
#include <mutex>
#include <qcoro/qcorotask.h>

namespace vrell {

// What the application may use of the desktop: the microphone and the
// accessibility access that dictation needs, calendar and reminders access
// for meeting notes, the settings panes a user is sent to, and what meeting
// capture last saw of system-audio access. On Linux access is what actually
// works: there is nothing to ask for, and calendars and reminders have no
// backend yet, so they report unsupported.
class Permissions {
public:
    using Completion = std::function<void(bool granted)>;

    static inline const QString microphoneSettingsAddress = QStringLiteral(
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
    static inline const QString accessibilitySettingsAddress = QStringLiteral(
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
    static inline const QString calendarsSettingsAddress = QStringLiteral(
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars");
    static inline const QString remindersSettingsAddress = QStringLiteral(
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Reminders");

    explicit Permissions(PrivacyProbe &probe);

    PermissionStatus microphoneStatus() const;
    PermissionStatus accessibilityStatus() const;
    PermissionStatus calendarsStatus() const;
    PermissionStatus remindersStatus() const;
    bool allGranted() const;

    // Completions run on the main thread.
    void requestMicrophone(Completion completion) const;
    void requestCalendars(Completion completion) const;
    QCoro::Task<bool> requestCalendars() const;
    void requestReminders(Completion completion) const;
    QCoro::Task<bool> requestReminders() const;

    // No Linux desktop has these panes, so there is nothing to open.
    void openMicrophoneSettings() const { }
    void openAccessibilitySettings() const { }
    void openCalendarsSettings() const { }
    void openRemindersSettings() const { }

    void recordSystemAudioStatus(PermissionStatus status);
    PermissionStatus observedSystemAudioStatus() const;

private:
    PrivacyProbe &m_probe;
    mutable std::mutex m_systemAudioLock;
    PermissionStatus m_observedSystemAudioStatus = PermissionStatus::NotDetermined;
};

} // namespace vrell
