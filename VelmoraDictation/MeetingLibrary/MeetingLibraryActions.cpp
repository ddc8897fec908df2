/*
 * Carries out what the user asks of a saved meeting, from renaming a speaker to exporting notes,
 * linking an event or adding reminders. Each action needs a live host and, where it concerns one
 * meeting, reads that meeting's record afresh. Changes are saved first and then published to the
 * host, and a failed save becomes its status message. Actions that wait on a dialog or a coroutine
 * remember the host's epoch and a guarded pointer to this object, and test both before they report
 * or write anything.
 */
#include "MeetingLibraryActions.h"

#include "Meetings/MeetingStore.h"
#include "Meetings/MeetingStoreError.h"
#include "Permissions/Permissions.h"
#include "Platform/Pasteboard.h"
#include "PrivateFiles.h"
#include "Support/SettingsStore.h"

#include <QFile>
#include <QPointer>

namespace vrell {
namespace {

QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// A failure of the store's own is told in its words; one of the file system
// names a full path and the system's reason, so the user is shown instead
// the text the store published for it before passing it on.
QString describeStoreFailure(const std::exception &error, const MeetingStore &store)
{
    if (const auto *own = dynamic_cast<const UserFacingError *>(&error))
        return own->message();
    // Without a published text the general "unavailable" message is used.
    return store.persistenceError().value_or(MeetingStoreError::description(MeetingStoreError::Kind::unavailable));
}

const QString calendarAccessDenied = QStringLiteral(
    "Calendar access was not granted. Enable Velmora Vrell in System Settings → Privacy & Security → Calendars, then "
    "try Link Calendar again.");
const QString remindersAccessDenied = QStringLiteral(
    "Reminders access was not granted. Enable Velmora Vrell in System Settings → Privacy & Security → Reminders, then "
    "try again.");
const QString remindersCancelled = QStringLiteral(
    "Adding reminders was cancelled. Existing reminders are kept; you can retry the selected actions.");

} // namespace

MeetingLibraryActions::MeetingLibraryActions(MeetingLibraryServices services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
}

// A host that is not live and an unknown meeting both give nothing, so callers need one test. The
// record is a copy: changes to it count only once they are saved.
std::optional<MeetingRecord> MeetingLibraryActions::liveRecord(const QUuid &meetingID) const
{
    if (!m_services.host.isLive())
        return std::nullopt;
    return m_services.store.record(meetingID);
}

// Being live is not enough after a wait: the host may by then be live under another epoch, and the
// old request must not act on that one.
bool MeetingLibraryActions::isStillCurrent(const QUuid &epoch) const
{
    return m_services.host.isLive() && m_services.host.epoch() == epoch;
}

void MeetingLibraryActions::saveAndPublish(const MeetingRecord &record)
{
    try {
        // Publishing waits for the save to succeed, so a refused change never shows up in the
        // published records.
        m_services.store.save(record);
    } catch (const std::exception &error) {
        m_services.host.setStatusMessage(describeStoreFailure(error, m_services.store));
        return;
    }
    m_services.host.publishRecords(m_services.store.allRecords());
}

void MeetingLibraryActions::renameSpeaker(const QUuid &meetingID, const QString &speakerID, const QString &name)
{
    std::optional<MeetingRecord> record = liveRecord(meetingID);
    if (!record)
        return;
    const std::optional<QMap<QString, QString>> roster = m_services.speakers.renamed(*record, speakerID, name);
    // A rename that yields no roster ends here, before the summary operation or the record is
    // touched.
    if (!roster)
        return;
    m_services.host.forgetSummaryOperation(meetingID);
    // The summary operation has just been forgotten, so a record left as summarizing would wait
    // for a result that is no longer expected.
    if (record->status == MeetingStatus::summarizing)
        record->status = MeetingStatus::completed;
    record->roster = *roster;
    saveAndPublish(*record);
}

void MeetingLibraryActions::deleteMeeting(const QUuid &id)
{
    MeetingLibraryHost &host = m_services.host;
    // The active meeting is left alone, without a message.
    if (!host.isLive() || host.activeMeetingID() == id)
        return;
    host.forgetSummaryOperation(id);
    MeetingStore &store = m_services.store;
    try {
        // The store refuses to delete a meeting in flight.
        if (std::optional<MeetingRecord> record = store.record(id);
            record && record->status == MeetingStatus::summarizing) {
            record->status = MeetingStatus::completed;
            // The record is a copy, so the new status has to be saved before the store can take it
            // into account in the delete below.
            store.save(*record);
        }
        store.deleteMeeting(id);
    } catch (const std::exception &error) {
        host.setStatusMessage(describeStoreFailure(error, store));
        return;
    }
    host.publishRecords(store.allRecords());
}

std::optional<QString> MeetingLibraryActions::recordingPath(const QUuid &meetingID, MeetingTrack track) const
{
    const std::optional<MeetingRecord> record = liveRecord(meetingID);
    if (!record || !record->recordingKept)
        return std::nullopt;
    QString path;
    try {
        // A failure to work out the path is answered like a missing recording, with no message.
        path = m_services.store.audioPath(meetingID, track);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // The record's flag covers the meeting as a whole, while the file of this one track may still
    // be absent.
    if (!QFile::exists(path))
        return std::nullopt;
    return path;
}

void MeetingLibraryActions::exportNotes(const QUuid &meetingID, MeetingNoteExportFormat format)
{
    const std::optional<MeetingRecord> record = liveRecord(meetingID);
    if (!record)
        return;
    // The text is made before the dialog opens, so the file holds the meeting as it was when the
    // export was asked for, even if it changes meanwhile.
    const MeetingNoteExportDocument document = MeetingNoteExport::document(*record, format);
    const QUuid epoch = m_services.host.epoch();
    // Becomes null if this object is destroyed inside the dialog's loop. It is tested first below,
    // before a member is used.
    const QPointer<MeetingLibraryActions> self(this);
    const std::optional<QString> path = m_services.fileChooser.chooseSavePath(document.filename, document.contentType);
    // The dialog's loop let other work run: the meeting may be gone, the account signed out.
    if (!self || !path || !isStillCurrent(epoch) || !m_services.store.record(meetingID))
        return;
    try {
        PrivateFiles::writeChosenFile(*path, document.text.toUtf8());
    } catch (const std::exception &error) {
        m_services.host.setStatusMessage(describe(error));
    }
}

void MeetingLibraryActions::copyExport(const QUuid &meetingID, MeetingNoteExportFormat format)
{
    const std::optional<MeetingRecord> record = liveRecord(meetingID);
    if (!record)
        return;
    // No second check is needed as in the file export: nothing waits between reading the record
    // and filling the pasteboard.
    m_services.pasteboard.setPlainText(MeetingNoteExport::document(*record, format).text);
}

QCoro::Task<QList<CalendarEventSnapshot>> MeetingLibraryActions::calendarCandidates(QUuid meetingID,
                                                                                    CancellationToken token)
{
    const std::optional<MeetingRecord> record = liveRecord(meetingID);
    if (!record)
        co_return {};
    MeetingLibraryHost &host = m_services.host;
    SettingsStore &settings = m_services.settings;
    MeetingStore &store = m_services.store;
    host.setStatusMessage(std::nullopt);
    const QUuid epoch = host.epoch();
    // Asking for candidates is itself the opt-in. If the setting is turned off again during a
    // wait, the checks below let the request lapse.
    settings.setMeetingCalendarLinking(true);
    const QPointer<MeetingLibraryActions> self(this);
    // The search calls this later, when this object may be gone, so it captures copies and tests
    // the guarded pointer before anything else.
    const auto isCurrent = [self, epoch, meetingID] {
        return self && self->isStillCurrent(epoch) && self->m_services.settings.meetingCalendarLinking()
            && self->m_services.store.record(meetingID).has_value();
    };

    auto request = m_services.permissions.requestCalendars();
    const bool granted = co_await request;
    // The user may take a long time to answer the permission request, so everything is checked
    // again. The pointer comes first because isStillCurrent is a call on this object.
    if (!self || !isStillCurrent(epoch) || token.isCancelled() || !settings.meetingCalendarLinking()
        || !store.record(meetingID))
        co_return {};
    if (!granted) {
        host.setStatusMessage(calendarAccessDenied);
        co_return {};
    }

    // The handler only notes the message; it is shown further down, once the request is known to
    // be still current.
    std::optional<QString> failure;
    try {
        auto search = m_services.calendar.candidates(record->startedAt, settings.meetingCalendarLinking(), isCurrent,
                                                     token);
        co_return co_await search;
    } catch (const CancelledError &) {
        // A search that was cancelled or has lapsed gives an empty list and no message.
        co_return {};
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (self && isStillCurrent(epoch) && !token.isCancelled())
        host.setStatusMessage(failure);
    co_return {};
}

void MeetingLibraryActions::linkCalendar(const QUuid &meetingID, const std::optional<CalendarEventSnapshot> &event)
{
    std::optional<MeetingRecord> record = liveRecord(meetingID);
    if (!record)
        return;
    // The optional is stored as it is, so passing no event removes an existing link.
    record->calendarLink = event;
    saveAndPublish(*record);
}

QCoro::Task<QList<MeetingReminderList>> MeetingLibraryActions::reminderLists(CancellationToken token)
{
    MeetingLibraryHost &host = m_services.host;
    if (!host.isLive())
        co_return {};
    // Clears what an earlier action reported, so that an old failure is not taken for this one's.
    host.setStatusMessage(std::nullopt);
    const QUuid epoch = host.epoch();
    const QPointer<MeetingLibraryActions> self(this);
    auto request = m_services.permissions.requestReminders();
    const bool granted = co_await request;
    // No meeting is involved here, so the epoch and the token are all that can make the request
    // lapse while permission is asked.
    if (!self || !isStillCurrent(epoch) || token.isCancelled())
        co_return {};
    if (!granted) {
        host.setStatusMessage(remindersAccessDenied);
        co_return {};
    }
    std::optional<QString> failure;
    try {
        auto listing = m_services.reminders.writableLists(true);
        co_return co_await listing;
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    // The lists were asked for after the checks above: a late failure is
    // shown only while the coordinator is still the one that asked.
    if (self && isStillCurrent(epoch))
        host.setStatusMessage(failure);
    co_return {};
}

QCoro::Task<std::optional<MeetingReminderWriteResult>> MeetingLibraryActions::addReminders(QUuid meetingID,
                                                                                           QSet<QUuid> actionItemIDs,
                                                                                           QString listID,
                                                                                           CancellationToken token)
{
    const std::optional<MeetingRecord> record = liveRecord(meetingID);
    // An empty selection ends without a message, unlike a run that fails.
    if (!record || actionItemIDs.isEmpty())
        co_return std::nullopt;
    MeetingLibraryHost &host = m_services.host;
    const QUuid epoch = host.epoch();
    const QPointer<MeetingLibraryActions> self(this);
    // The chosen items belong to these notes. If the notes change during the run, isCurrent
    // answers false, so that items from old notes are not taken for current ones.
    const std::optional<MeetingNotes> keptNotes = record->notes;
    const auto isCurrent = [self, epoch, meetingID, keptNotes] {
        if (!self || !self->isStillCurrent(epoch))
            return false;
        const std::optional<MeetingRecord> current = self->m_services.store.record(meetingID);
        // A record that has gone counts as one without notes, so it differs from any notes kept at
        // the start.
        return (current ? current->notes : std::nullopt) == keptNotes;
    };

    std::optional<QString> failure;
    try {
        auto run = m_services.reminders.addSelected(host.accountID(), *record, actionItemIDs, listID, true, isCurrent,
                                                    token);
        const MeetingReminderWriteResult result = co_await run;
        // Reminders may have been created by now; only the report is held back when the host has
        // moved on.
        if (!self || !isStillCurrent(epoch))
            co_return std::nullopt;
        // Three chosen items, one new, one found and one refused, read "1 added, 1 already
        // present, 1 could not be saved."
        host.setStatusMessage(QStringLiteral("%1 added, %2 already present, %3 could not be saved.")
                                  .arg(result.createdCount())
                                  .arg(result.existingCount())
                                  .arg(result.failedCount()));
        co_return result;
    } catch (const CancelledError &) {
        failure = remindersCancelled;
    } catch (const std::exception &error) {
        // Work cut short by a cancellation can end in some other error; the user is still told
        // that it was cancelled.
        failure = token.isCancelled() ? remindersCancelled : describe(error);
    }
    // Unlike the calendar search, a cancelled token does not silence the message, because some
    // reminders may already have been added and the user is told that they stay.
    if (self && isStillCurrent(epoch))
        host.setStatusMessage(failure);
    co_return std::nullopt;
}

} // namespace vrell
