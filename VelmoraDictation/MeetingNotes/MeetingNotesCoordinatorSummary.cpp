/*
 * Runs a meeting's summary from request to saved notes and keeps the stored status in step with
 * it. regenerateSummary() marks the record as summarizing, registers a fresh operation id in
 * m_summaryOperations and hands the summarizer a context and a progress callback that both test
 * that id and the epoch. A run whose id was replaced, or whose epoch has changed, is stale and
 * leaves the records alone. A run that still owns its entry saves the notes or shows the failure,
 * puts back the earlier status and removes the entry last.
 */
#include "MainThread.h"
#include "MeetingNotesCoordinator.h"
#include "MeetingNotesTexts.h"
#include "Support/SettingsStore.h"

namespace vrell {

using namespace MeetingNotesTexts;

namespace {

// An empty result tells the caller to leave the status text as it is, so the finished stage does
// not overwrite anything. With completed 2 and total 5 the part stage reads "part 2 of 5".
std::optional<QString> progressText(const MeetingSummaryProgress &progress)
{
    switch (progress.stage) {
    case MeetingSummaryProgress::Stage::preparing:
        return QStringLiteral("Preparing this meeting’s summary…");
    case MeetingSummaryProgress::Stage::part:
        return QStringLiteral("Writing summary — part %1 of %2…").arg(progress.completed).arg(progress.total);
    case MeetingSummaryProgress::Stage::merge:
        return QStringLiteral("Combining summary — %1 of %2…").arg(progress.completed).arg(progress.total);
    case MeetingSummaryProgress::Stage::checking:
        return QStringLiteral("Checking action items against the transcript…");
    case MeetingSummaryProgress::Stage::finished:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// A meeting without an entry yields a null id from value(), which never equals the created id of a
// run. A record that is gone also makes its run stale.
bool MeetingNotesCoordinator::summaryIsCurrent(const QUuid &meetingID, const QUuid &operation, const QUuid &epoch) const
{
    return isLive() && m_epoch == epoch && m_summaryOperations.value(meetingID) == operation
        && m_store->record(meetingID).has_value();
}

// Takes its arguments by value because the coroutine may resume after the caller's copies, or the
// coordinator itself, are gone. The hop comes first so that self and the coordinator's state are
// read on the main thread only.
QCoro::Task<bool> MeetingNotesCoordinator::askSummaryIsCurrent(QPointer<MeetingNotesCoordinator> self, QUuid meetingID,
                                                               QUuid operation, QUuid epoch)
{
    co_await MainThread::hop();
    co_return self && self->summaryIsCurrent(meetingID, operation, epoch);
}

// Acts only while the stored status is still summarizing, so calling it after the notes were saved
// with their final status changes nothing.
void MeetingNotesCoordinator::restoreSummarizedStatus(const QUuid &meetingID)
{
    auto record = m_store->record(meetingID);
    if (!record || record->status != MeetingStatus::summarizing)
        return;
    // A failed or cancelled meeting keeps that status through its summary.
    record->status = record->statusBeforeSummary.value_or(MeetingStatus::completed);
    record->statusBeforeSummary.reset();
    try {
        m_store->save(*record);
    } catch (const std::exception &) {
        // Recovery restores the earlier status at the library's next start.
    }
}

MeetingSummaryAvailability MeetingNotesCoordinator::summaryAvailability() const
{
    if (!m_summarizer || !m_summaryAvailability)
        return MeetingSummaryAvailability::unavailable(MeetingNotesTexts::summariesUnavailableText);
    return m_summaryAvailability();
}

// Returns without a message when there is nothing to do: no summarizer, no record, a meeting in
// flight or an empty transcript. Every resumption after a wait must go through owns() before it
// touches the coordinator.
QCoro::Task<void> MeetingNotesCoordinator::regenerateSummary(QUuid meetingID, CancellationToken token)
{
    if (!isLive() || !m_summarizer)
        co_return;
    const auto record = m_store->record(meetingID);
    if (!record || MeetingStatuses::isInFlight(record->status) || record->segments.isEmpty())
        co_return;
    const QUuid operation = QUuid::createUuid();
    const QUuid epoch = m_epoch;
    // Replaces any earlier entry for this meeting, which makes a run still holding the old id
    // stale.
    m_summaryOperations.insert(meetingID, operation);
    MeetingRecord marked = *record;
    marked.status = MeetingStatus::summarizing;
    // Stored with the record, so the earlier status is not lost while the run lasts: a failed
    // meeting is saved as summarizing with failed kept here.
    marked.statusBeforeSummary = record->status;
    try {
        m_store->save(marked);
    } catch (const std::exception &error) {
        m_summaryOperations.remove(meetingID);
        m_statusMessage = describe(error);
        publish();
        co_return;
    }
    refreshRecords();

    QPointer<MeetingNotesCoordinator> self(this);
    // Tests self first, since the coordinator may be destroyed while this coroutine waits. Unlike
    // summaryIsCurrent() it does not require the record, so a run whose meeting has vanished still
    // reaches the removal of its entry at the end.
    const auto owns = [&] {
        return self && self->isLive() && self->m_epoch == epoch
            && self->m_summaryOperations.value(meetingID) == operation;
    };
    MeetingSummaryContext context{m_accountID, meetingID, operation, [self, meetingID, operation, epoch] {
                                      return askSummaryIsCurrent(self, meetingID, operation, epoch);
                                  }};
    // The summarizer may report from any thread; the texts change on the
    // main thread.
    auto progress = [self, meetingID, operation, epoch](MeetingSummaryProgress reported) -> QCoro::Task<void> {
        // Copies everything it uses because a posted call may run after the progress callback has
        // returned. The check inside drops a report that arrives once the run is stale.
        const auto show = [self, meetingID, operation, epoch, reported] {
            if (!self || !self->summaryIsCurrent(meetingID, operation, epoch))
                return;
            if (const auto text = progressText(reported)) {
                self->m_statusMessage = text;
                self->publish();
            }
        };
        if (MainThread::isCurrent())
            show();
        else
            MainThread::post(show);
        co_return;
    };
    // Keeps the summarizer alive across the wait even if the coordinator lets go of it.
    const std::shared_ptr<MeetingSummarizer> summarizer = m_summarizer;
    std::exception_ptr failure;
    try {
        QCoro::Task<MeetingNotes> writing = summarizer->notes(
            record->segments, record->roster, m_settings.meetingSummaryLanguage(), context, progress, token);
        const MeetingNotes notes = co_await writing;
        // The run may have become stale while the notes were on their way, so the context is asked
        // once more before anything is saved.
        QCoro::Task<void> checking = context.check(token);
        co_await checking;
        if (owns()) {
            const auto current = self->m_store->record(meetingID);
            // A transcript changed during the run gets no notes from it.
            if (current && current->segments == record->segments) {
                // Built on the record as it is now, not on the one read before the run, so that
                // other changes made meanwhile are kept.
                MeetingRecord updated = *current;
                updated.notes = notes;
                updated.status = record->status;
                updated.statusBeforeSummary.reset();
                self->m_store->save(updated);
                self->m_statusMessage.reset();
                self->refreshRecords();
            }
        }
    } catch (...) {
        // Also catches a failed save of the notes. It is only stored here, because a stale run
        // must not show its failure.
        failure = std::current_exception();
    }
    if (!owns())
        co_return;
    if (failure) {
        self->m_statusMessage = isCancellation(failure) ? summaryCancelledText : describe(failure);
        self->publish();
    }
    // Reached after success, failure and a changed transcript alike. In the last two cases it
    // takes back the summarizing mark.
    self->restoreSummarizedStatus(meetingID);
    self->refreshRecords();
    // Progress reports still queued on the main thread fail summaryIsCurrent() from here on, so
    // they cannot bring back an old text.
    self->m_summaryOperations.remove(meetingID);
}

} // namespace vrell
