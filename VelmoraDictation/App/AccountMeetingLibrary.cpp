/*
 * Connects the meeting library's actions to one coordinator. The actions see the coordinator
 * through Host, which forwards to it, while the page reaches the actions through the callbacks
 * that operations() fills in. The library is made as the coordinator's child, which ties their
 * lifetimes and lets of() find it again.
 */
#include "AccountMeetingLibrary.h"

#include "MeetingLibrary/DesktopMeetingCalendarAdapter.h"
#include "MeetingLibrary/DesktopMeetingRemindersAdapter.h"
#include "MeetingNotes/MeetingNotesCoordinator.h"

#include <QPointer>

namespace vrell {
namespace {

// What a library that is gone answers.
template <typename T> QCoro::Task<T> nothing()
{
    // T{} is an empty list or an empty optional here. Wrapping it in a task gives both branches of
    // the conditionals below the same type.
    co_return T{};
}

} // namespace

AccountMeetingLibrary::Host::Host(MeetingNotesCoordinator &coordinator)
    : m_coordinator(coordinator)
{
}

bool AccountMeetingLibrary::Host::isLive() const
{
    // Host keeps no copies: each question goes to the coordinator again, so a changed epoch or
    // account shows at the next call.
    return m_coordinator.isLive();
}

QUuid AccountMeetingLibrary::Host::epoch() const
{
    return m_coordinator.epoch();
}

QString AccountMeetingLibrary::Host::accountID() const
{
    return m_coordinator.accountID();
}

std::optional<QUuid> AccountMeetingLibrary::Host::activeMeetingID() const
{
    return m_coordinator.activeMeetingID();
}

void AccountMeetingLibrary::Host::forgetSummaryOperation(const QUuid &meetingID)
{
    m_coordinator.forgetSummaryOperation(meetingID);
}

void AccountMeetingLibrary::Host::publishRecords(const QList<MeetingRecord> &records)
{
    m_coordinator.publishRecords(records);
}

void AccountMeetingLibrary::Host::setStatusMessage(const std::optional<QString> &message)
{
    m_coordinator.setStatusMessage(message);
}

// m_actions is declared last because it is built from the host, the linker, the reminders, the
// speakers and the chooser. Moving it up would hand it members that are not constructed yet.
AccountMeetingLibrary::AccountMeetingLibrary(MeetingNotesCoordinator &coordinator, Services services)
    : QObject(&coordinator)
    , m_host(coordinator)
    , m_calendar(std::make_shared<DesktopMeetingCalendarAdapter>(services.calendarStore))
    , m_reminders(std::make_shared<DesktopMeetingRemindersAdapter>(services.calendarStore))
    , m_actions(MeetingLibraryServices{m_host, coordinator.store(), services.settings, services.permissions, m_calendar,
                                       m_reminders, m_speakers, m_fileChooser, services.pasteboard})
{
}

AccountMeetingLibrary *AccountMeetingLibrary::of(const QObject &coordinator)
{
    // Relies on the constructor having made the library a direct child. Gives null when the
    // coordinator has none.
    return coordinator.findChild<AccountMeetingLibrary *>(QString(), Qt::FindDirectChildrenOnly);
}

MeetingLibraryOperations AccountMeetingLibrary::operations()
{
    // The page may outlive the coordinator for a moment: a gone library does nothing.
    const QPointer<MeetingLibraryActions> actions(&m_actions);
    MeetingLibraryOperations library;
    // Each callback holds its own copy of the guarded pointer, which turns null when the actions
    // are destroyed.
    library.deleteMeeting = [actions](const QUuid &id) {
        if (actions)
            actions->deleteMeeting(id);
    };
    library.exportNotes = [actions](const QUuid &id, MeetingNoteExportFormat format) {
        if (actions)
            actions->exportNotes(id, format);
    };
    library.copyExport = [actions](const QUuid &id, MeetingNoteExportFormat format) {
        if (actions)
            actions->copyExport(id, format);
    };
    library.recordingPath = [actions](const QUuid &id, MeetingTrack track) -> std::optional<QString> {
        return actions ? actions->recordingPath(id, track) : std::nullopt;
    };
    library.calendarCandidates = [actions](QUuid id, CancellationToken token) {
        // The pointer is tested when the task is made, not again while it runs.
        return actions ? actions->calendarCandidates(id, token) : nothing<QList<CalendarEventSnapshot>>();
    };
    library.linkCalendar = [actions](const QUuid &id, const std::optional<CalendarEventSnapshot> &event) {
        if (actions)
            actions->linkCalendar(id, event);
    };
    library.reminderLists = [actions](CancellationToken token) {
        return actions ? actions->reminderLists(token) : nothing<QList<MeetingReminderList>>();
    };
    library.addReminders = [actions](QUuid id, QSet<QUuid> items, QString listID, CancellationToken token) {
        // The fallback is an empty optional, not a default-made result, so a caller can tell a
        // library that is gone from a write that happened.
        return actions ? actions->addReminders(id, std::move(items), std::move(listID), token)
                       : nothing<std::optional<MeetingReminderWriteResult>>();
    };
    library.renameSpeaker = [actions](const QUuid &id, const QString &speakerID, const QString &name) {
        if (actions)
            actions->renameSpeaker(id, speakerID, name);
    };
    return library;
}

} // namespace vrell
