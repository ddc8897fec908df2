#pragma once

#include "PermissionStatus.h"
#include "Platform/PrivacyProbe.h"

#include <QThreadPool>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vrell {

// What the application may use of the desktop: the microphone and the
// accessibility access that dictation needs, calendar and reminders access
// for meeting notes, and what meeting capture last saw of system-audio
// access. On Linux access is what actually works: there is nothing to ask
// for. Calendars and reminders both live in the desktop's calendar service,
// so either is granted while that service can be reached; whether the user
// switched a feature on is the feature's own setting.
//
// Asking the desktop costs a round trip to the sound server and the X server,
// while menus and progress reports ask many times a second: each answer is
// kept until the desktop reports a change (sound sources come or go) or
// someone asks to recheck.
class Permissions {
public:
    using Completion = std::function<void(bool granted)>;

    explicit Permissions(PrivacyProbe &probe);
    ~Permissions();

    Permissions(const Permissions &) = delete;
    Permissions &operator=(const Permissions &) = delete;

    PermissionStatus microphoneStatus() const;
    PermissionStatus accessibilityStatus() const;
    PermissionStatus calendarsStatus() const;
    PermissionStatus remindersStatus() const;
    bool allGranted() const;
    // Forgets what was learnt: the next question asks the desktop again.
    void recheck();

    // Completions run on the main thread.
    void requestMicrophone(Completion completion) const;
    void requestCalendars(Completion completion) const;
    QCoro::Task<bool> requestCalendars() const;
    void requestReminders(Completion completion) const;
    QCoro::Task<bool> requestReminders() const;

    void recordSystemAudioStatus(PermissionStatus status);
    PermissionStatus observedSystemAudioStatus() const;

private:
    // Shared with the source watch and with requests still running, which
    // may outlive this object.
    struct Answers {
        std::mutex lock;
        std::optional<PrivacyProbe::AudioSourceAccess> microphone;
        std::optional<bool> accessibility;

        void forget();
    };

    void requestCalendarStore(Completion completion) const;
    QCoro::Task<bool> requestCalendarStore() const;

    template <typename Answer>
    Answer ask(std::optional<Answer> Answers::*answer, Answer (PrivacyProbe::*question)()) const;

    PrivacyProbe &m_probe;
    std::shared_ptr<Answers> m_answers = std::make_shared<Answers>();
    mutable std::mutex m_systemAudioLock;
    PermissionStatus m_observedSystemAudioStatus = PermissionStatus::NotDetermined;
    // Requests ask the probe on these threads; ending waits for them, since
    // the probe may go right after this object.
    mutable QThreadPool m_askers;
};

} // namespace vrell
