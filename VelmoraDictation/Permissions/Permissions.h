#pragma once

#include "PermissionStatus.h"
#include "Platform/PrivacyProbe.h"

#include <functional>
#include <mutex>
#include <qcoro/qcorotask.h>

namespace vrell {

// What the application may use of the desktop: the microphone and the
// accessibility access that dictation needs, calendar and reminders access
// for meeting notes, and what meeting capture last saw of system-audio
// access. On Linux access is what actually works: there is nothing to ask
// for, and calendars and reminders have no backend yet, so they report
// unsupported.
class Permissions {
public:
    using Completion = std::function<void(bool granted)>;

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

    void recordSystemAudioStatus(PermissionStatus status);
    PermissionStatus observedSystemAudioStatus() const;

private:
    PrivacyProbe &m_probe;
    mutable std::mutex m_systemAudioLock;
    PermissionStatus m_observedSystemAudioStatus = PermissionStatus::NotDetermined;
};

} // namespace vrell
