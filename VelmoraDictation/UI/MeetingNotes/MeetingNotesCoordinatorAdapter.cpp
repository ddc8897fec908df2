/*
 * Connects the meeting notes page to one account's coordinator. Recording state, consent, model
 * preparation and summaries are forwarded to the coordinator, while work on stored meetings goes
 * to the optional functions in m_library. The class caches nothing: each getter asks again, and
 * the coordinator's changed() signal is passed on to tell the page when to read. Only switching
 * the feature on or off is checked here first, and it also writes to the settings store.
 */
#include "MeetingNotesCoordinatorAdapter.h"

#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "Support/SettingsStore.h"

namespace vrell {
namespace {

// What an absent library operation answers.
template <typename T> QCoro::Task<T> noAnswer()
{
    // Gives an empty list, or no value for an optional. QCoro tasks start running when called, so
    // this one has already finished when the caller receives it and awaiting it does not wait.
    co_return T{};
}

} // namespace

// Takes the coordinator and settings by reference without owning them, and moves the two function
// arguments into its members.
MeetingNotesCoordinatorAdapter::MeetingNotesCoordinatorAdapter(MeetingNotesCoordinator &coordinator,
                                                               SettingsStore &settings,
                                                               std::function<bool()> authorization,
                                                               MeetingLibraryOperations library, QObject *parent)
    : MeetingNotesCoordinating(parent)
    , m_coordinator(coordinator)
    , m_settings(settings)
    , m_authorization(std::move(authorization))
    , m_library(std::move(library))
{
    // Signal to signal, with no slot between. Nothing else in this class emits changed(), so an
    // operation that alters stored meetings reaches the page only once the coordinator announces
    // it.
    connect(&m_coordinator, &MeetingNotesCoordinator::changed, this, &MeetingNotesCoordinating::changed);
}

QList<MeetingRecord> MeetingNotesCoordinatorAdapter::records() const
{
    return m_coordinator.records();
}

MeetingCoordinatorPhase MeetingNotesCoordinatorAdapter::phase() const
{
    return m_coordinator.phase();
}

std::optional<QString> MeetingNotesCoordinatorAdapter::statusMessage() const
{
    return m_coordinator.statusMessage();
}

std::optional<QUuid> MeetingNotesCoordinatorAdapter::activeMeetingID() const
{
    return m_coordinator.activeMeetingID();
}

bool MeetingNotesCoordinatorAdapter::modelReady() const
{
    return m_coordinator.modelReady();
}

std::optional<double> MeetingNotesCoordinatorAdapter::modelProgress() const
{
    return m_coordinator.modelProgress();
}

double MeetingNotesCoordinatorAdapter::elapsed() const
{
    return m_coordinator.elapsed();
}

float MeetingNotesCoordinatorAdapter::micLevel() const
{
    return m_coordinator.micLevel();
}

float MeetingNotesCoordinatorAdapter::systemLevel() const
{
    return m_coordinator.systemLevel();
}

bool MeetingNotesCoordinatorAdapter::micPausedForDictation() const
{
    return m_coordinator.micPausedForDictation();
}

std::optional<QString> MeetingNotesCoordinatorAdapter::pendingConsentTitle() const
{
    return m_coordinator.pendingConsentTitle();
}

std::optional<QString> MeetingNotesCoordinatorAdapter::consentBlockedReason() const
{
    return m_coordinator.consentBlockedReason();
}

bool MeetingNotesCoordinatorAdapter::consentMessageCopied() const
{
    return m_coordinator.consentMessageCopied();
}

void MeetingNotesCoordinatorAdapter::markConsentMessageCopied()
{
    // The coordinator keeps the copied mark to itself and sets it, and tells
    // its indicator, only after its own checked copy of the same message.
    m_coordinator.copyConsentMessage();
}

bool MeetingNotesCoordinatorAdapter::microphoneOnly() const
{
    return m_coordinator.microphoneOnly();
}

bool MeetingNotesCoordinatorAdapter::preparingModels() const
{
    return m_coordinator.preparingModels();
}

bool MeetingNotesCoordinatorAdapter::invalidated() const
{
    return m_coordinator.isInvalidated();
}

// An empty check counts as not authorized. Testing it first also matters because calling an empty
// std::function throws. The answer is asked for on every call, so a change of account state shows
// at once.
bool MeetingNotesCoordinatorAdapter::isAuthorized() const
{
    return m_authorization && m_authorization();
}

MeetingCoachController *MeetingNotesCoordinatorAdapter::coach() const
{
    return m_coordinator.coach();
}

// Does nothing, silently, once the coordinator is invalidated or the account is not authorized, so
// the stored setting keeps its value.
void MeetingNotesCoordinatorAdapter::setMeetingNotesEnabled(bool enabled)
{
    if (invalidated() || !isAuthorized())
        return;
    // Store first, then notify: in the opposite order the coordinator would be told of a change
    // while the store still held the old value.
    m_settings.setMeetingNotesEnabled(enabled);
    m_coordinator.settingsChanged();
}

void MeetingNotesCoordinatorAdapter::requestManualStart(bool microphoneOnly)
{
    m_coordinator.requestManualStart(microphoneOnly);
}

void MeetingNotesCoordinatorAdapter::acceptConsent()
{
    m_coordinator.acceptConsent();
}

void MeetingNotesCoordinatorAdapter::declineConsent()
{
    m_coordinator.declineConsent();
}

void MeetingNotesCoordinatorAdapter::stop()
{
    m_coordinator.stop();
}

void MeetingNotesCoordinatorAdapter::prepareModels()
{
    // Not kept: the outcome arrives as the coordinator's published state.
    QCoro::Task<void> preparation = m_coordinator.prepareModels();
    // Dropping the task does not stop the work. A QCoro coroutine starts at the call and runs on
    // after its Task is destroyed; stopping it takes cancelPreparation().
    Q_UNUSED(preparation)
}

// Replaces the base class's default of no value, so the page can see a language model download.
std::optional<double> MeetingNotesCoordinatorAdapter::languageModelProgress() const
{
    return m_coordinator.languageModelProgress();
}

// The base version does nothing; this one reaches the coordinator that runs the download.
void MeetingNotesCoordinatorAdapter::cancelLanguageModelDownload()
{
    m_coordinator.cancelLanguageModelDownload();
}

void MeetingNotesCoordinatorAdapter::cancelPreparation()
{
    m_coordinator.cancelPreparation();
}

void MeetingNotesCoordinatorAdapter::startCoach(const QUuid &meetingID)
{
    m_coordinator.startCoach(meetingID);
}

// Goes to the library, not the coordinator. Without that operation the call is dropped, and the
// caller gets no sign of it; the same holds for exporting, copying, linking and renaming below.
void MeetingNotesCoordinatorAdapter::deleteMeeting(const QUuid &id)
{
    if (m_library.deleteMeeting)
        m_library.deleteMeeting(id);
}

void MeetingNotesCoordinatorAdapter::exportMeeting(const QUuid &meetingID, MeetingNoteExportFormat format)
{
    if (m_library.exportNotes)
        m_library.exportNotes(meetingID, format);
}

void MeetingNotesCoordinatorAdapter::copyExport(const QUuid &meetingID, MeetingNoteExportFormat format)
{
    if (m_library.copyExport)
        m_library.copyExport(meetingID, format);
}

// No value means either that the operation is absent or that it found no file; the caller cannot
// tell the two apart.
std::optional<QString> MeetingNotesCoordinatorAdapter::recordingURL(const QUuid &meetingID, MeetingTrack track) const
{
    return m_library.recordingPath ? m_library.recordingPath(meetingID, track) : std::nullopt;
}

MeetingSummaryAvailability MeetingNotesCoordinatorAdapter::summaryAvailability() const
{
    return m_coordinator.summaryAvailability();
}

// Not a coroutine itself: it hands back the coordinator's own task, so awaiting the result waits
// for the coordinator directly. The token is the caller's means of cancelling.
QCoro::Task<void> MeetingNotesCoordinatorAdapter::regenerateSummary(QUuid meetingID, CancellationToken token)
{
    return m_coordinator.regenerateSummary(meetingID, token);
}

// Returns the library's task unchanged. When the operation is absent the result is an empty list,
// which looks the same as finding no events.
QCoro::Task<QList<CalendarEventSnapshot>> MeetingNotesCoordinatorAdapter::calendarCandidates(QUuid meetingID,
                                                                                             CancellationToken token)
{
    if (m_library.calendarCandidates)
        return m_library.calendarCandidates(meetingID, token);
    return noAnswer<QList<CalendarEventSnapshot>>();
}

// An event without a value is passed on as it is, since that is how the page asks for the link to
// be removed.
void MeetingNotesCoordinatorAdapter::linkCalendar(const QUuid &meetingID,
                                                  const std::optional<CalendarEventSnapshot> &event)
{
    if (m_library.linkCalendar)
        m_library.linkCalendar(meetingID, event);
}

QCoro::Task<QList<MeetingReminderList>> MeetingNotesCoordinatorAdapter::reminderLists(CancellationToken token)
{
    if (m_library.reminderLists)
        return m_library.reminderLists(token);
    return noAnswer<QList<MeetingReminderList>>();
}

// The result has no value when the operation is absent, which the page reads as nothing having
// been written. The set and the list id arrive as copies owned by this call and are not used
// again, so they can be moved on.
QCoro::Task<std::optional<MeetingReminderWriteResult>> MeetingNotesCoordinatorAdapter::addReminders(
    QUuid meetingID, QSet<QUuid> actionItemIDs, QString listID, CancellationToken token)
{
    if (m_library.addReminders)
        return m_library.addReminders(meetingID, std::move(actionItemIDs), std::move(listID), token);
    return noAnswer<std::optional<MeetingReminderWriteResult>>();
}

void MeetingNotesCoordinatorAdapter::renameSpeaker(const QUuid &meetingID, const QString &speakerID,
                                                   const QString &name)
{
    if (m_library.renameSpeaker)
        m_library.renameSpeaker(meetingID, speakerID, name);
}

} // namespace vrell
