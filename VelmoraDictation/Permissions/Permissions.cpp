#include "Permissions.h"

#include "MainThread.h"

#include <QtConcurrent/QtConcurrentRun>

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
    case PrivacyProbe::AudioSourceAccess::Opens:
        return PermissionStatus::Granted;
    case PrivacyProbe::AudioSourceAccess::Refused:
        return PermissionStatus::Denied;
    case PrivacyProbe::AudioSourceAccess::NoSoundServer:
        return PermissionStatus::NotDetermined;
    }
    Q_UNREACHABLE();
}

void answerOnMainThread(const Permissions::Completion &completion, bool granted)
{
    MainThread::post([completion, granted] { completion(granted); });
}

} // namespace

Permissions::Permissions(PrivacyProbe &probe)
    : m_probe(probe)
{
}

PermissionStatus Permissions::microphoneStatus() const
{
    return microphoneStatusOf(m_probe.audioSourceAccess());
}

PermissionStatus Permissions::accessibilityStatus() const
{
    return grantedWhen(m_probe.canDriveAccessibility());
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
    // Opening a stream may wait on the sound server: off the main thread.
    PrivacyProbe *probe = &m_probe;
    (void)QtConcurrent::run([probe, completion = std::move(completion)] {
        answerOnMainThread(completion, probe->audioSourceAccess() == PrivacyProbe::AudioSourceAccess::Opens);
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
