/*
 * Answers whether the desktop's microphone, accessibility and calendar service work, by asking a
 * probe and mapping the result to a status. Microphone and accessibility answers are kept in a
 * shared, locked Answers, which a change notice or recheck() empties; calendar questions go to the
 * probe each time. The status methods ask on the calling thread, while the request methods ask on
 * the pool and post the answer to the main thread. System-audio status is only recorded and read
 * back here.
 */
#include "Permissions.h"

#include "AsyncEvent.h"
#include "MainThread.h"
#include "PoolTask.h"

#include <qcoro/qcorofuture.h>

namespace vrell {
namespace {

PermissionStatus grantedWhen(bool works)
{
    return works ? PermissionStatus::Granted : PermissionStatus::Denied;
}

// No sound server is no refusal: whether recording would work is not known.
PermissionStatus microphoneStatusOf(PrivacyProbe::AudioSourceAccess access)
{
    switch (access) {
    case PrivacyProbe::AudioSourceAccess::Available:
        return PermissionStatus::Granted;
    case PrivacyProbe::AudioSourceAccess::Missing:
        return PermissionStatus::Denied;
    case PrivacyProbe::AudioSourceAccess::NoSoundServer:
        return PermissionStatus::NotDetermined;
    }
    Q_UNREACHABLE();
}

void answerOnMainThread(const Permissions::Completion &completion, bool granted)
{
    // The posted call holds copies of the completion and the result only, so it may run after the
    // Permissions object is gone.
    MainThread::post([completion, granted] { completion(granted); });
}

} // namespace

Permissions::Permissions(PrivacyProbe &probe)
    : m_probe(probe)
{
    // The handler holds the answers weakly and not `this`, so a notice arriving after the last
    // owner has gone does nothing.
    m_probe.watchChanges([answers = std::weak_ptr(m_answers)] {
        if (const auto shared = answers.lock())
            shared->forget();
    });
}

Permissions::~Permissions()
{
    m_probe.watchChanges({});
    m_askers.waitForDone();
}

template <typename Answer>
Answer Permissions::ask(std::optional<Answer> Answers::*answer, Answer (PrivacyProbe::*question)()) const
{
    // Held while asking, so a change reported meanwhile is never overwritten
    // by the older answer.
    const std::lock_guard lock(m_answers->lock);
    std::optional<Answer> &known = (*m_answers).*answer;
    // A refusal is an answer too: a stored false still counts as known, so accessibility stays
    // Denied without another probe call until forget() clears it.
    if (!known)
        known = (m_probe.*question)();
    return *known;
}

PermissionStatus Permissions::microphoneStatus() const
{
    return microphoneStatusOf(ask(&Answers::microphone, &PrivacyProbe::audioSourceAccess));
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
    return grantedWhen(m_probe.canReachCalendarStore());
}

PermissionStatus Permissions::remindersStatus() const
{
    return grantedWhen(m_probe.canReachCalendarStore());
}

bool Permissions::allGranted() const
{
    // NotDetermined counts as not granted, so without a sound server this is false and
    // accessibility is not asked.
    return microphoneStatus() == PermissionStatus::Granted && accessibilityStatus() == PermissionStatus::Granted;
}

void Permissions::requestMicrophone(Completion completion) const
{
    // Asking may wait on the sound server: off the main thread. The answer is
    // fresh, so it replaces the one kept.
    PrivacyProbe *probe = &m_probe;
    (void)runOnPool(&m_askers, [probe, answers = m_answers, completion = std::move(completion)] {
        const PrivacyProbe::AudioSourceAccess access = probe->audioSourceAccess();
        {
            // Locked only after the probe has answered, so microphoneStatus() need not wait out
            // this request.
            const std::lock_guard lock(answers->lock);
            answers->microphone = access;
        }
        answerOnMainThread(completion, access == PrivacyProbe::AudioSourceAccess::Available);
    });
}

void Permissions::requestCalendarStore(Completion completion) const
{
    // Asking waits on the session bus: off the main thread.
    PrivacyProbe *probe = &m_probe;
    (void)runOnPool(&m_askers, [probe, completion = std::move(completion)] {
        answerOnMainThread(completion, probe->canReachCalendarStore());
    });
}

QCoro::Task<bool> Permissions::requestCalendarStore() const
{
    const AsyncEvent answered;
    auto granted = std::make_shared<bool>(false);
    requestCalendarStore([answered, granted](bool answer) {
        *granted = answer;
        // The result is stored before the event is set, because the coroutine reads it as soon as
        // it resumes.
        answered.set();
    });
    co_await answered.future();
    co_return *granted;
}

void Permissions::requestCalendars(Completion completion) const
{
    requestCalendarStore(std::move(completion));
}

QCoro::Task<bool> Permissions::requestCalendars() const
{
    return requestCalendarStore();
}

void Permissions::requestReminders(Completion completion) const
{
    requestCalendarStore(std::move(completion));
}

QCoro::Task<bool> Permissions::requestReminders() const
{
    return requestCalendarStore();
}

void Permissions::recordSystemAudioStatus(PermissionStatus status)
{
    // A lock apart from the answers' one, which ask() holds through a whole probe call.
    const std::lock_guard lock(m_systemAudioLock);
    m_observedSystemAudioStatus = status;
}

PermissionStatus Permissions::observedSystemAudioStatus() const
{
    const std::lock_guard lock(m_systemAudioLock);
    return m_observedSystemAudioStatus;
}

} // namespace vrell
