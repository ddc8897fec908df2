/*
 * Takes a meeting from accepted consent through microphone access and live capture to a finished
 * record. acceptConsent() freezes the ids and the grant in a StartSnapshot and launches
 * runStart(), which builds the session through startSession() and hands errors to failStart();
 * stop() either launches runFinish() or withdraws a start under way. The session reports back
 * through callbacks that carry the meeting id and epoch, and these update the stored record, the
 * levels and the status. The coroutines that outlive a call are static and hold the coordinator by
 * QPointer, so they must test it again after a wait.
 */
#include "MeetingDictationLink.h"
#include "MeetingNotesCoordinator.h"
#include "MeetingNotesTexts.h"
#include "Meetings/MeetingStoreError.h"
#include "Support/SettingsStore.h"

namespace vrell {

using namespace MeetingNotesTexts;

namespace {

// Takes the session by value so that the coroutine frame keeps it alive until the cancel ends,
// even if the coordinator has dropped its own pointer by then.
QCoro::Task<void> cancelSession(std::shared_ptr<MeetingSessionDriving> session)
{
    QCoro::Task<void> cancelling = session->cancel();
    co_await cancelling;
}

} // namespace

// Start.

void MeetingNotesCoordinator::acceptConsent()
{
    if (!isLive() || m_phase != MeetingCoordinatorPhase::offered || !m_consent.pendingRequest())
        return;
    // This branch neither consumes the pending request nor changes the phase, so the offer can be
    // accepted again later. When both conditions block, the model text is the one shown.
    if (!m_engine->isReady() || (m_dictation && !m_dictation->canStartMeeting())) {
        m_statusMessage = m_engine->isReady() ? startBlockedText : modelNotReadyText;
        publish();
        showConsent(true, std::nullopt);
        return;
    }
    const auto grant = m_consent.accept(*m_consent.pendingRequest());
    if (!grant)
        return;
    // A new attempt id makes an earlier start that is still waiting fail startOwns(), so it can no
    // longer touch the state of this one.
    m_startupAttempt = QUuid::createUuid();
    // Filled by position: meeting id, epoch, attempt, grant, microphone choice. The first three
    // share a type, so swapping them would still compile.
    const StartSnapshot snapshot{QUuid::createUuid(), m_epoch, m_startupAttempt, *grant, m_microphoneOnly};
    m_pendingConsentTitle.reset();
    setPhase(MeetingCoordinatorPhase::preparing);
    publish();
    if (m_panel)
        m_panel->showMeetingStarting(setupCancelAction());
    // A replaced start is not cancelled: it finds its attempt stale.
    const CancellationToken token;
    // stop() cancels the start through this handle.
    m_work = token;
    // The coroutine runs at once up to its first real wait, and goes on by itself after the task
    // object is dropped.
    QCoro::Task<void> start = runStart(this, snapshot, token);
    Q_UNUSED(start)
}

// Asks only whether this attempt still owns the coordinator's state. It stays true after stop()
// has withdrawn consent from a session being started, which is what lets failStart() clean up.
bool MeetingNotesCoordinator::startOwns(const StartSnapshot &snapshot) const
{
    return isLive() && m_epoch == snapshot.epoch && m_startupAttempt == snapshot.attempt;
}

bool MeetingNotesCoordinator::startMayCapture(const StartSnapshot &snapshot, const CancellationToken &token) const
{
    return startOwns(snapshot) && m_consent.permitsCapture(snapshot.grant) && !token.isCancelled();
}

// Every condition checked before a wait may have changed after it, so the coordinator, the
// attempt, the consent and the token are tested again each time before going on.
QCoro::Task<void> MeetingNotesCoordinator::runStart(QPointer<MeetingNotesCoordinator> self, StartSnapshot snapshot,
                                                    CancellationToken token)
{
    if (!self)
        co_return;
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> asking = self->m_requestMicrophone();
        const bool granted = co_await asking;
        if (!self)
            co_return;
        // Tested before the answer itself, so a refusal that arrives after the user stopped counts
        // as a cancellation and not as an error.
        if (!self->startMayCapture(snapshot, token))
            throw CancelledError();
        if (!granted)
            throw MeetingCoordinatorError::unavailable(microphoneRefusedText);
        // Dictation may have begun while the microphone question was open, so the check in
        // acceptConsent() is not enough.
        if (self->m_dictation && !self->m_dictation->canStartMeeting())
            throw MeetingCoordinatorError::unavailable(startBlockedText);
        self->startSession(snapshot);
        // The local pointer keeps the session alive through the waits below, even if the
        // coordinator goes away or resets m_session.
        const std::shared_ptr<MeetingSessionDriving> session = self->m_session;
        QCoro::Task<void> starting = session->start();
        co_await starting;
        if (!self)
            co_return;
        // A stop() during start() ends here. The session is cancelled before the throw, and
        // failStart() then cancels it once more, as stop() may also have done, so cancel() has to
        // tolerate repeated calls.
        if (!self->isCurrent(snapshot.meetingID, snapshot.epoch) || !self->startMayCapture(snapshot, token)) {
            QCoro::Task<void> cancelling = session->cancel();
            co_await cancelling;
            throw CancelledError();
        }
        // Until this line stop() takes its preparing branch; from here on it finishes the meeting
        // and keeps what was recorded.
        self->setPhase(MeetingCoordinatorPhase::recording);
        self->m_statusMessage.reset();
        self->showRecordingPanel();
        self->m_elapsedTimer.start();
        self->refreshRecords();
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the error is kept and dealt with
        // after the block.
        failure = std::current_exception();
    }
    if (failure && self) {
        QCoro::Task<void> failing = failStart(self, snapshot, failure);
        co_await failing;
    }
}

// Stores the record and marks it active before the session exists. A throw after the save
// therefore leaves a record that failStart() finds by its id and closes.
void MeetingNotesCoordinator::startSession(const StartSnapshot &snapshot)
{
    const QUuid &id = snapshot.meetingID;
    MeetingRecord record;
    record.id = id;
    record.startedAt = now();
    if (snapshot.grant.call)
        record.detectedApp = snapshot.grant.call->app.bundleID;
    // The two speakers known from the start. runFinish() adds an entry only for speaker ids
    // missing here.
    record.roster = {{QStringLiteral("you"), QStringLiteral("You")},
                     {QStringLiteral("others"), QStringLiteral("Others")}};
    record.recordingKept = m_settings.meetingKeepRecordings();
    // The expiry is in seconds: with 30 days kept, it lies 30 * 86400 = 2592000 seconds after now.
    // It is set only for a recording that is kept.
    if (record.recordingKept)
        record.recordingExpiresAt = now() + m_settings.meetingRetentionDays() * 86400.0;
    record.status = MeetingStatus::recording;
    record.updatedAt = record.startedAt;
    m_store->save(record);
    m_store->markActive(id);
    m_activeMeetingID = id;
    m_elapsed = 0;
    m_sessionWarning.reset();
    m_micPausedForDictation = false;
    m_micLevel = 0;
    m_systemLevel = 0;
    publish();
    const QString folder = m_store->directory(id);
    const std::optional<QString> deviceUID = m_settings.microphoneUID();
    const bool diarization = m_settings.meetingDiarization();
    MeetingSessionCallbacks callbacks = sessionCallbacks(snapshot);
    // Asked again because the microphone question may have taken a long time since acceptConsent()
    // checked the engine.
    if (!m_engine->isReady())
        throw MeetingCoordinatorError::unavailable(engineNotReadyText);
    // Taken from the monotonic clock, so a change of the system time during the meeting does not
    // distort the elapsed time.
    m_sessionBuiltAt = m_clock.monotonicNow();
    m_session = m_engine->makeSession(id, m_accountID, folder, snapshot.microphoneOnly, deviceUID, diarization,
                                      std::move(callbacks));
}

// Each callback holds the coordinator weakly and compares id and epoch, so a late report from an
// earlier session changes nothing.
MeetingSessionCallbacks MeetingNotesCoordinator::sessionCallbacks(const StartSnapshot &snapshot)
{
    QPointer<MeetingNotesCoordinator> self(this);
    const QUuid id = snapshot.meetingID;
    const QUuid epoch = snapshot.epoch;
    const ConsentPolicy::Grant grant = snapshot.grant;
    MeetingSessionCallbacks callbacks;
    callbacks.isCurrent = [self, id, epoch, grant] {
        if (!self || !self->isCurrent(id, epoch))
            return false;
        // Consent ends at stop, but the finishing session still reports.
        return self->m_phase == MeetingCoordinatorPhase::finishing || self->m_consent.permitsCapture(grant);
    };
    callbacks.onSegments = [self, id, epoch](const std::vector<MeetingSegment> &segments) {
        if (self)
            self->receive(segments, id, epoch);
    };
    callbacks.onLevels = [self, id, epoch](float microphone, float system) {
        if (!self || !self->isCurrent(id, epoch))
            return;
        self->m_micLevel = microphone;
        self->m_systemLevel = system;
        self->publish();
    };
    callbacks.onIssue = [self, id, epoch](const QString &text) {
        if (self && self->isCurrent(id, epoch))
            self->captureIssue(text);
    };
    callbacks.onNotice = [self, id, epoch](const QString &text) {
        if (self && self->isCurrent(id, epoch))
            self->captureNotice(text);
    };
    return callbacks;
}

// Closes a start that failed or was cancelled. The caller has checked that self is set, and
// nothing waits between that check and the first line here.
QCoro::Task<void> MeetingNotesCoordinator::failStart(QPointer<MeetingNotesCoordinator> self, StartSnapshot snapshot,
                                                     std::exception_ptr error)
{
    // When stop() ran before a session existed, it has already changed the attempt and returned to
    // idle, so there is nothing left to do.
    if (!self->startOwns(snapshot))
        co_return;
    if (const std::shared_ptr<MeetingSessionDriving> session = self->m_session) {
        QCoro::Task<void> cancelling = session->cancel();
        co_await cancelling;
        // A newer start may have taken over during the cancel, and its session and meeting id must
        // not be reset below.
        if (!self || !self->startOwns(snapshot))
            co_return;
    }
    self->m_session.reset();
    self->m_consent.stop();
    self->m_activeMeetingID.reset();
    const bool cancelled = isCancellation(error);
    const QString message = cancelled ? setupCancelledText : describe(error);
    // A start that failed before startSession() saved anything, for example on a refused
    // microphone, has no record to close.
    if (self->m_store->record(snapshot.meetingID))
        self->endRecord(snapshot.meetingID, cancelled ? MeetingStatus::cancelled : MeetingStatus::failed, message);
    self->setPhase(MeetingCoordinatorPhase::idle);
    self->m_statusMessage = cancelled ? std::nullopt : std::optional<QString>(message);
    if (cancelled) {
        if (self->m_panel)
            self->m_panel->hide();
    } else {
        self->showMeetingError(message);
    }
    self->refreshRecords();
}

void MeetingNotesCoordinator::endRecord(const QUuid &meetingID, MeetingStatus status, const QString &message)
{
    if (auto record = m_store->record(meetingID)) {
        record->status = status;
        // Guards against a wall clock set back during the meeting: started at 1000 and ended at
        // 990 gives an end of 1000, never a negative length.
        record->endedAt = std::max(now(), record->startedAt);
        record->failureMessage = message;
        try {
            m_store->save(*record);
        } catch (const std::exception &) {
            // The next start of the library marks it interrupted instead.
        }
    }
    // Only once the meeting is neither active nor in flight may its audio go.
    m_store->markInactive(meetingID);
    // Read afresh because the copy above is out of scope. With no stored record, no audio is
    // removed.
    const auto stored = m_store->record(meetingID);
    if (stored && !stored->recordingKept) {
        try {
            m_store->removeRecording(meetingID);
        } catch (const std::exception &) {
            // The retention sweep removes leftover audio later.
        }
    }
}

// Live capture.

void MeetingNotesCoordinator::receive(const std::vector<MeetingSegment> &segments, const QUuid &id, const QUuid &epoch)
{
    if (!isCurrent(id, epoch))
        return;
    auto record = m_store->record(id);
    if (!record)
        return;
    // Replaces the whole list, so the session must pass all segments so far, not just the new
    // ones.
    record->segments = QList<MeetingSegment>(segments.begin(), segments.end());
    try {
        // The store re-encodes only segments it has not written before.
        m_store->save(*record);
    } catch (const std::exception &error) {
        // While recording, a failed save stops the meeting through captureIssue(). While
        // finishing, it only leaves the warning that runFinish() stores with the record.
        captureIssue(describe(error));
        return;
    }
    refreshRecords();
    if (m_coach)
        m_coach->update(*record);
}

void MeetingNotesCoordinator::captureIssue(const QString &text)
{
    if (!isLive())
        return;
    m_sessionWarning = text;
    m_statusMessage = text;
    publish();
    // Preparing covers two cases: a session being started, which is stopped, and models being
    // prepared, which have no meeting to stop. A meeting already finishing is left to finish.
    if (m_phase == MeetingCoordinatorPhase::recording
        || (m_phase == MeetingCoordinatorPhase::preparing && !m_preparingModels))
        stop();
}

// Transcription fell behind: the recording goes on and the skipped speech is
// transcribed when the meeting ends, so the text is shown but not kept as the
// meeting's warning.
void MeetingNotesCoordinator::captureNotice(const QString &text)
{
    if (!isLive())
        return;
    m_statusMessage = text;
    publish();
}

void MeetingNotesCoordinator::showMeetingError(const QString &message)
{
    if (!m_panel)
        return;
    QPointer<MeetingNotesCoordinator> self(this);
    // The action may run long after the card appeared, so it checks again that the coordinator
    // exists and is live.
    m_panel->showMeetingError(message, [self] {
        if (!self || !self->isLive())
            return;
        if (self->m_panel)
            self->m_panel->hide();
        if (self->m_onOpenMeetingNotes)
            self->m_onOpenMeetingNotes();
    });
}

void MeetingNotesCoordinator::showRecordingPanel()
{
    if (!m_panel)
        return;
    QPointer<MeetingNotesCoordinator> self(this);
    MeetingCardFeeds feeds;
    // The panel pulls its values through these functions, which fall back to zero or false once
    // the coordinator is gone.
    feeds.levelProvider = [self] {
        return self ? std::pair<float, float>(self->m_micLevel, self->m_systemLevel) : std::pair<float, float>(0, 0);
    };
    feeds.elapsedProvider = [self] { return self ? self->sessionElapsed() : 0.0; };
    // Read once here, so a hotkey changed during the meeting does not alter the hint already
    // shown.
    const QString hotkey = m_dictation ? m_dictation->hotkeyDisplayName() : QString();
    feeds.dictationHint = QStringLiteral("Hold ") + hotkey + QStringLiteral(" to dictate · Meeting mic pauses");
    feeds.microphoneOnly = m_microphoneOnly;
    feeds.isMicPausedProvider = [self] { return self && self->m_micPausedForDictation; };
    feeds.onStartCoach = [self] {
        if (self && self->m_activeMeetingID)
            self->startCoach(*self->m_activeMeetingID);
    };
    feeds.onStopCoach = [self] {
        if (self && self->m_coach)
            self->m_coach->stop();
    };
    feeds.onStop = [self] {
        if (self)
            self->stop();
    };
    m_panel->showMeeting(std::move(feeds));
}

void MeetingNotesCoordinator::elapsedTick()
{
    // The timer also serves as a regular check on the account: once it is no longer signed in, the
    // next tick tears the coordinator down.
    if (!isLive()) {
        invalidate();
        return;
    }
    if (m_session && m_activeMeetingID && isCurrent(*m_activeMeetingID, m_epoch)) {
        m_elapsed = sessionElapsed();
        publish();
    }
}

void MeetingNotesCoordinator::startCoach(const QUuid &meetingID)
{
    if (!m_coach || !isLive() || m_phase != MeetingCoordinatorPhase::recording || m_activeMeetingID != meetingID)
        return;
    const auto record = m_store->record(meetingID);
    if (!record || record->status != MeetingStatus::recording)
        return;
    QPointer<MeetingNotesCoordinator> self(this);
    const QUuid epoch = m_epoch;
    // The coach can ask this at any time. It turns false as soon as stop() sets the finishing
    // phase, although the meeting is still the current one.
    m_coach->start(*record, [self, meetingID, epoch] {
        return self && self->isCurrent(meetingID, epoch) && self->m_phase == MeetingCoordinatorPhase::recording;
    });
}

// Stop and finish.

void MeetingNotesCoordinator::stop()
{
    // Ends the coach in every case, then acts by phase: a recording is finished, a start is
    // withdrawn, and idle, offered, finishing or model preparation is left alone.
    if (m_coach)
        m_coach->stop();
    if (!isLive()) {
        invalidate();
        return;
    }
    if (m_phase == MeetingCoordinatorPhase::recording && m_session && m_activeMeetingID) {
        const QUuid meetingID = *m_activeMeetingID;
        // Consent ends and the finishing phase begins in the same call, so the session's isCurrent
        // callback stays true while the last speech is processed.
        m_consent.stop();
        setPhase(MeetingCoordinatorPhase::finishing);
        m_elapsedTimer.stop();
        if (m_panel)
            m_panel->showMeetingFinishing();
        const CancellationToken token;
        m_work = token;
        QCoro::Task<void> finish = runFinish(this, meetingID, m_session, m_epoch, token);
        Q_UNUSED(finish)
        return;
    }
    if (m_phase != MeetingCoordinatorPhase::preparing || m_preparingModels)
        return;
    m_consent.stop();
    if (m_work)
        m_work->cancel();
    // The start is still waiting for the microphone answer. Changing the attempt makes failStart()
    // return early, so the state must be reset here.
    if (!m_session) {
        m_startupAttempt = QUuid::createUuid();
        m_pendingConsentTitle.reset();
        setPhase(MeetingCoordinatorPhase::idle);
        publish();
        if (m_panel)
            m_panel->hide();
        return;
    }
    // The start task meets the cancellation at its next check and records it.
    m_session->revokeCapture();
    QCoro::Task<void> cancelling = cancelSession(m_session);
    Q_UNUSED(cancelling)
}

QCoro::Task<void> MeetingNotesCoordinator::runFinish(QPointer<MeetingNotesCoordinator> self, QUuid meetingID,
                                                     std::shared_ptr<MeetingSessionDriving> session, QUuid epoch,
                                                     CancellationToken token)
{
    if (!self)
        co_return;
    std::exception_ptr failure;
    try {
        auto started = self->m_store->record(meetingID);
        if (!started)
            throw MeetingStoreError(MeetingStoreError::Kind::unavailable);
        started->status = MeetingStatus::transcribing;
        self->m_store->save(*started);
        self->refreshRecords();
        QCoro::Task<MeetingSessionResult> finishing = session->finish();
        const MeetingSessionResult result = co_await finishing;
        // A result for a meeting that is no longer current is dropped before anything is written.
        if (!self || !self->isCurrent(meetingID, epoch) || token.isCancelled())
            co_return;
        // Segments saved live during the drain are in the stored copy.
        MeetingRecord record = self->m_store->record(meetingID).value_or(*started);
        record.status = MeetingStatus::completed;
        record.segments = QList<MeetingSegment>(result.segments.begin(), result.segments.end());
        // Derived from the session's duration and not from now(), so the wait above does not
        // count: a start at 1000 with 90 seconds gives 1090.
        record.endedAt = record.startedAt + result.duration;
        // A warning raised during capture takes precedence over the session's closing message.
        record.failureMessage = self->m_sessionWarning ? self->m_sessionWarning : result.message;
        // Existing names are never overwritten. An unknown id such as "s1" gets its name from the
        // result's roster, or "s1" itself when there is none, and later segments with that id are
        // skipped.
        for (const MeetingSegment &segment : result.segments) {
            if (record.roster.contains(segment.speakerID))
                continue;
            const auto named = result.roster.find(segment.speakerID);
            record.roster.insert(segment.speakerID, named != result.roster.end() ? named->second : segment.speakerID);
        }
        self->m_store->save(record);
        self->m_store->markInactive(meetingID);
        if (!record.recordingKept)
            self->m_store->removeRecording(meetingID);
        // Returns to idle before the summary is written, so the summary does not hold up the next
        // meeting.
        self->clearMeeting();
        self->m_statusMessage = record.failureMessage;
        self->refreshRecords();
        if (!result.segments.empty() && self->m_summaryAvailability && self->m_summaryAvailability().isAvailable()) {
            QCoro::Task<void> summary = self->regenerateSummary(meetingID);
            co_await summary;
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<void> cancelling = session->cancel();
    co_await cancelling;
    if (!self || !self->isCurrent(meetingID, epoch))
        co_return;
    // A cancelled token wins over the actual error, since cancelling can make the session fail in
    // other ways.
    const bool cancelled = isCancellation(failure) || token.isCancelled();
    const QString message = cancelled ? processingCancelledText : describe(failure);
    if (self->m_store->record(meetingID))
        self->endRecord(meetingID, cancelled ? MeetingStatus::cancelled : MeetingStatus::failed, message);
    self->clearMeeting();
    self->m_statusMessage = message;
    // Must follow clearMeeting(), which hides the panel and would take the error card away.
    self->showMeetingError(message);
    self->refreshRecords();
}

void MeetingNotesCoordinator::clearMeeting()
{
    // Resets only what belongs to the running meeting. The status message is left alone, and
    // runFinish() sets it afterwards.
    m_session.reset();
    m_activeMeetingID.reset();
    m_micPausedForDictation = false;
    m_micLevel = 0;
    m_systemLevel = 0;
    setPhase(MeetingCoordinatorPhase::idle);
    if (m_panel)
        m_panel->hide();
    publish();
}

} // namespace vrell
