#include "Permissions.h"

#include "MainThread.h"

#include <QtConcurrent/QtConcurrentRun>

namespace vrell {
namespace {

PermissionStatus grantedWhen(bool works)
{
    return works ? PermissionStatus::Granted : PermissionStatus::Denied;
}

void answerOnMainThread(const Permissions::Completion &completion, bool granted)
{
    MainThread::post([completion, granted] { completion(granted); });
}

} // namespace

Permissions::Permissions(PrivacyProbe &probe)
    : m_probe(probe)
{
    m_probe.watchChanges([answers = std::weak_ptr(m_answers)] {
        if (const auto shared = answers.lock())
            shared->forget();
    });
}

Permissions::~Permissions()
{
    m_probe.watchChanges({});
}

bool Permissions::ask(std::optional<bool> Answers::*answer, bool (PrivacyProbe::*question)()) const
{
    // Held while asking, so a change reported meanwhile is never overwritten
    // by the older answer.
    const std::lock_guard lock(m_answers->lock);
    std::optional<bool> &known = (*m_answers).*answer;
    if (!known)
        known = (m_probe.*question)();
    return *known;
}

PermissionStatus Permissions::microphoneStatus() const
{
    return grantedWhen(ask(&Answers::microphone, &PrivacyProbe::hasAudioSource));
}

PermissionStatus Permissions::accessibilityStatus() const
{
    return grantedWhen(ask(&Answers::accessibility, &PrivacyProbe::canDriveAccessibility));
}

void Permissions::recheck()
{
    m_answers->forget();
}

void Permissions::Answers::forget()
{
    const std::lock_guard lock(this->lock);
    microphone.reset();
    accessibility.reset();
}

PermissionStatus Permissions::calendarsStatus() const
{
    return PermissionStatus::Unsupported;
}

PermissionStatus Permissions::remindersStatus() const
{
    return PermissionStatus::Unsupported;
}

bool Permissions::allGranted() const
{
    return microphoneStatus() == PermissionStatus::Granted && accessibilityStatus() == PermissionStatus::Granted;
}

void Permissions::requestMicrophone(Completion completion) const
{
    // Asking may wait on the sound server: off the main thread. The answer is
    // fresh, so it replaces the one kept.
    PrivacyProbe *probe = &m_probe;
    (void)QtConcurrent::run([probe, answers = m_answers, completion = std::move(completion)] {
        const bool granted = probe->hasAudioSource();
        {
            const std::lock_guard lock(answers->lock);
            answers->microphone = granted;
        }
        answerOnMainThread(completion, granted);
    });
}

void Permissions::requestCalendars(Completion completion) const
{
    answerOnMainThread(completion, false);
}

QCoro::Task<bool> Permissions::requestCalendars() const
{
    co_return false;
}

void Permissions::requestReminders(Completion completion) const
{
    answerOnMainThread(completion, false);
}

QCoro::Task<bool> Permissions::requestReminders() const
{
    co_return false;
}

void Permissions::recordSystemAudioStatus(PermissionStatus status)
{
    const std::lock_guard lock(m_systemAudioLock);
    m_observedSystemAudioStatus = status;
}

PermissionStatus Permissions::observedSystemAudioStatus() const
{
    const std::lock_guard lock(m_systemAudioLock);
    return m_observedSystemAudioStatus;
}

} // namespace vrell
