/*
 * Keeps the last read permission statuses and runs a single permission request at a time through
 * three replaceable functions. Readings go from refreshPermissions to statusesRead, and calls made
 * meanwhile fold into one further reading. A request goes from requestAccess through answered to
 * endOperation, tied together by an operation id, so an answer for an abandoned request finds no
 * match. Each stage checks again that the model is still valid and authorised, because answers may
 * arrive late. Listeners get a single changed signal and read the state back themselves.
 */
#include "MeetingSetupModel.h"

#include "Permissions/Permissions.h"
#include "Support/SettingsStore.h"

#include <QPointer>
#include <utility>

namespace vrell {

MeetingSetupModel::Access MeetingSetupModel::desktopAccess(const Permissions &permissions,
                                                           std::function<void(SystemSettingsPane)> openPane)
{
    // The returned functions keep this pointer, so the permissions object must outlive the Access
    // and any model using it.
    const Permissions *desktop = &permissions;
    Access access;
    access.read = [desktop](std::function<void(Statuses)> answer) {
        const PermissionStatus microphone = desktop->microphoneStatus();
        // Calendars and reminders are one service: one question, asked off
        // the main thread, answers both.
        desktop->requestCalendars([microphone, answer = std::move(answer)](bool reachable) {
            // The answer is yes or no, so calendar and reminders come back as Granted or Denied
            // here, never as NotDetermined: an unreachable service gives Denied for both.
            const PermissionStatus calendarStore = reachable ? PermissionStatus::Granted : PermissionStatus::Denied;
            answer({{MeetingSetupPermission::microphone, microphone},
                    {MeetingSetupPermission::calendar, calendarStore},
                    {MeetingSetupPermission::reminders, calendarStore}});
        });
    };
    access.request = [desktop](MeetingSetupPermission permission, Completion completion) {
        switch (permission) {
        case MeetingSetupPermission::microphone:
            desktop->requestMicrophone(std::move(completion));
            return;
        case MeetingSetupPermission::calendar:
            desktop->requestCalendars(std::move(completion));
            return;
        case MeetingSetupPermission::reminders:
            desktop->requestReminders(std::move(completion));
            return;
        }
    };
    access.openSettings = [openPane = std::move(openPane)](MeetingSetupPermission permission) {
        if (openPane)
            openPane(MeetingSetupPermissions::settingsPane(permission));
    };
    return access;
}

MeetingSetupModel::MeetingSetupModel(SettingsStore &settings, std::function<bool()> isAuthorized, Access access,
                                     QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_isAuthorized(std::move(isAuthorized))
    , m_access(std::move(access))
{
    refreshPermissions();
}

std::optional<PermissionStatus> MeetingSetupModel::status(MeetingSetupPermission permission) const
{
    const auto found = m_statuses.find(permission);
    if (found == m_statuses.end())
        return std::nullopt;
    return found->second;
}

QString MeetingSetupModel::refusalText(MeetingSetupPermission permission)
{
    return MeetingSetupPermissions::title(permission)
        + QStringLiteral(" access was not allowed. You can change it later in System Settings.");
}

void MeetingSetupModel::refreshPermissions()
{
    if (m_invalidated || !m_isAuthorized())
        return;
    // Several calls during one reading set the same flag, so three of them still cause just one
    // more reading.
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    // Set before the call because the answer may come at once; set afterwards, it would stay true
    // and block later readings.
    m_reading = true;
    QPointer<MeetingSetupModel> self(this);
    m_access.read([self](Statuses fresh) {
        if (self)
            self->statusesRead(std::move(fresh));
    });
}

void MeetingSetupModel::statusesRead(Statuses fresh)
{
    m_reading = false;
    // The flag is cleared before the early return, so a reading that is dropped leaves no repeat
    // behind.
    const bool again = std::exchange(m_readAgain, false);
    if (m_invalidated || !m_isAuthorized())
        return;
    m_statuses = std::move(fresh);
    emit changed();
    if (again)
        refreshPermissions();
}

bool MeetingSetupModel::requestAccess(MeetingSetupPermission permission)
{
    if (m_invalidated || !m_isAuthorized() || !m_settings.meetingNotesEnabled() || m_requesting)
        return false;
    refreshPermissions();
    m_message.reset();
    emit changed();

    // A reading that answers later has not arrived yet, so this uses the last known status. A
    // permission without an entry counts as undetermined and is asked for.
    switch (status(permission).value_or(PermissionStatus::NotDetermined)) {
    case PermissionStatus::Granted:
        if (permission == MeetingSetupPermission::calendar)
            m_settings.setMeetingCalendarLinking(true);
        return false;
    case PermissionStatus::Denied:
        m_access.openSettings(permission);
        return false;
    case PermissionStatus::Unsupported:
        return false;
    case PermissionStatus::NotDetermined:
        break;
    }

    // Id, permission and flag are in place before the desktop is asked, since the completion may
    // run inside that call and looks for them.
    const QUuid operation = QUuid::createUuid();
    m_operationID = operation;
    m_requesting = permission;
    auto cancelled = std::make_shared<bool>(false);
    m_operationCancelled = cancelled;
    emit changed();
    // The sheet may close while the desktop is asked: the answer then finds
    // the model gone or switched off and changes nothing.
    QPointer<MeetingSetupModel> self(this);
    m_access.request(permission, [self, permission, operation, cancelled](bool granted) {
        if (!self)
            return;
        if (!*cancelled)
            self->answered(permission, operation, granted);
        self->endOperation(operation);
    });
    return true;
}

void MeetingSetupModel::answered(MeetingSetupPermission permission, const QUuid &operation, bool granted)
{
    // An id already reset also differs from the operation, so an answer after invalidate stops
    // here.
    if (m_invalidated || !m_isAuthorized() || m_operationID != operation || !m_settings.meetingNotesEnabled())
        return;
    // Read first, so the row already shows the new status beside the message.
    refreshPermissions();
    if (!granted) {
        m_message = refusalText(permission);
        emit changed();
    } else if (permission == MeetingSetupPermission::calendar) {
        m_settings.setMeetingCalendarLinking(true);
    }
}

void MeetingSetupModel::endOperation(const QUuid &operation)
{
    // Only the request that set the state may clear it; an older one must not end its successor.
    if (m_operationID != operation)
        return;
    m_operationID.reset();
    m_operationCancelled.reset();
    m_requesting.reset();
    emit changed();
}

void MeetingSetupModel::invalidate()
{
    if (m_invalidated)
        return;
    // Set before the signal, so a listener that calls back into the model is already turned away.
    // The shared flag reaches the pending completion, which holds its own copy of the pointer.
    m_invalidated = true;
    m_operationID.reset();
    if (m_operationCancelled)
        *m_operationCancelled = true;
    m_operationCancelled.reset();
    m_requesting.reset();
    emit changed();
}

} // namespace vrell
