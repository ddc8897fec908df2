/*
 * Turns queued meeting audio into segments and reports them as events, with the public object only
 * forwarding to a shared core. One pump coroutine waits for inbox signals and drains the queue;
 * finish() and cancel() do no decoding themselves but set flags, wake the pump and wait for it.
 * Each run carries a generation token that abandon() replaces, so code that resumes after an await
 * can tell that its run is over. Failed decodes cost some audio and become issue events, whereas a
 * failure of the event receiver ends the run.
 */
#include "MeetingPipelineCore.h"

#include "SegmentOrder.h"
#include "UserFacingError.h"

#include <algorithm>
#include <cmath>

namespace vrell {

using namespace MeetingPipelineParts;

MeetingPipeline::Event MeetingPipeline::Event::upsert(MeetingSegment segment)
{
    Event event;
    event.kind = Kind::upsert;
    event.segment = std::move(segment);
    return event;
}

MeetingPipeline::Event MeetingPipeline::Event::remove(QUuid id)
{
    Event event;
    event.kind = Kind::remove;
    event.id = id;
    return event;
}

MeetingPipeline::Event MeetingPipeline::Event::issue(QString text)
{
    Event event;
    event.kind = Kind::issue;
    event.text = std::move(text);
    return event;
}

QString MeetingPipeline::consumeFailurePrefix()
{
    return QStringLiteral("Some meeting speech could not be transcribed. ");
}

QString MeetingPipeline::finalFailurePrefix()
{
    return QStringLiteral("The final meeting speech could not be transcribed. ");
}

bool MeetingPipeline::isSkippedSpeechNotice(const Event &event)
{
    // Events carry no code for the reason, so the notice is recognised by its exact text, which
    // must stay the one that backlogIssue() returns.
    return event.kind == Event::Kind::issue && event.text == MeetingSpeechInbox::backlogIssue();
}

MeetingPipeline::MeetingPipeline(QUuid sessionID, QString accountID, std::shared_ptr<MeetingSpeechDecoding> decoder,
                                 std::shared_ptr<MeetingSpeechScoring> scorer, Configuration configuration,
                                 EventHandler onEvent)
    : m_core(std::make_shared<Core>(sessionID, std::move(accountID), std::move(decoder), std::move(scorer),
                                    std::move(configuration), std::move(onEvent)))
{
    // The pump holds the pipeline weakly, so it never keeps it alive; it runs
    // until the signal stream ends or the pipeline is gone.
    Core::pump(m_core->inbox, m_core, m_core->pumpCancelled, m_core->pumpEnded);
}

MeetingPipeline::~MeetingPipeline()
{
    // Only marks the run as over and wakes the waiters, since a destructor cannot await; the pump
    // and running decodes wind down on their own.
    m_core->abandon();
}

const QUuid &MeetingPipeline::sessionID() const
{
    return m_core->sessionID;
}

const QString &MeetingPipeline::accountID() const
{
    return m_core->accountID;
}

bool MeetingPipeline::submit(const MeetingPCMChunk &chunk)
{
    return m_core->inbox->append(chunk);
}

bool MeetingPipeline::accept(const MeetingPCMChunk &chunk)
{
    return submit(chunk);
}

void MeetingPipeline::setRecognitionSuspended(bool suspended)
{
    if (m_core->suspended == suspended)
        return;
    m_core->suspended = suspended;
    // Chunks may have queued up during the suspension, so the pump is woken to drain them without
    // waiting for another signal.
    if (!suspended)
        m_core->inbox->signal();
}

QCoro::Task<std::vector<MeetingSegment>> MeetingPipeline::finish()
{
    // With no reader given here or by an earlier call, recoverSkipped() returns at once and
    // skipped stretches stay out of the result.
    return finish(RecordedAudio());
}

QCoro::Task<std::vector<MeetingSegment>> MeetingPipeline::finish(RecordedAudio recorded)
{
    // The coroutine frame owns a share of the core, so the pipeline may be destroyed during the
    // wait; its destructor then fails the waiter instead of leaving it suspended.
    std::shared_ptr<Core> core = m_core;
    QCoro::Task<std::vector<MeetingSegment>> finishing = core->finish(std::move(recorded));
    co_return co_await finishing;
}

QCoro::Task<void> MeetingPipeline::cancel()
{
    std::shared_ptr<Core> core = m_core;
    QCoro::Task<void> cancelling = core->cancel();
    co_await cancelling;
}

QCoro::Task<void> MeetingPipeline::Core::pump(std::shared_ptr<MeetingSpeechInbox> inbox, std::weak_ptr<Core> pipeline,
                                              CancellationToken pumpCancelled, AsyncEvent ended)
{
    // Sets the event on every way out, exceptions included, because cancel() waits for it and
    // would otherwise never return.
    struct EndsWithPump {
        AsyncEvent ended;
        ~EndsWithPump() { ended.set(); }
    } const endsWithPump{ended};
    for (;;) {
        QCoro::Task<bool> waiting = inbox->nextSignal();
        const bool signalled = co_await waiting;
        if (!signalled)
            co_return;
        // A strong reference is held only for one drain. While the pump waits for a signal it owns
        // the inbox but not the core.
        std::shared_ptr<Core> core = pipeline.lock();
        if (!core)
            co_return;
        QCoro::Task<Outcome> draining = outcomeOf(core->runPending());
        if (const std::exception_ptr failure = (co_await draining).failure) {
            // What escapes the drain cannot be confined to one chunk, so the whole run ends and
            // every waiting finish() gets the error.
            core->abandon(receiverError(failure));
            co_return;
        }
        if (pumpCancelled.isCancelled())
            co_return;
    }
}

QCoro::Task<void> MeetingPipeline::Core::send(Event event)
{
    try {
        QCoro::Task<void> delivering = onEvent(std::move(event));
        co_await delivering;
    } catch (...) {
        // The wrapper lets the callers tell an error of the event receiver, which ends the run,
        // from a decoding error, which costs only some audio.
        throw ReceiverFailure{std::current_exception()};
    }
}

QCoro::Task<void> MeetingPipeline::Core::runPending()
{
    if (cancelled || finished)
        co_return;
    // Taken once for the whole drain: abandon() changes generation during an await, and the
    // comparisons after it then fail.
    const QUuid token = generation;

    for (;;) {
        QCoro::Task<bool> taking = takeFinishedDecodes(token);
        if (!co_await taking)
            co_return;
        QCoro::Task<void> reporting = reportIssue(token);
        co_await reporting;
        // Suspension leaves the remaining chunks in the inbox for a later drain. Finished decodes
        // and issues were dealt with just before, so they still go out.
        if (cancelled || suspended)
            break;
        std::optional<MeetingPCMChunk> chunk = nextChunk();
        if (!chunk)
            break;
        QCoro::Task<bool> consuming = consumeInTurn(std::move(*chunk), token);
        if (!co_await consuming)
            co_return;
    }

    QCoro::Task<void> reporting = reportIssue(token);
    co_await reporting;

    // A drain that stops early or belongs to a meeting still recording ends here. The final stage
    // needs finish() to have been called and the inbox to be empty.
    if (cancelled || !isCurrent(token) || !finishing || !inbox->isEmpty())
        co_return;

    // The meeting's own decodes end first: a failure sends its track's later
    // audio round again.
    QCoro::Task<bool> settling = settle(token);
    if (!co_await settling)
        co_return;
    finalStage = true;
    for (MeetingTrack track : MeetingTracks::all) {
        // Each track is flushed under its own outcome, so a failure in one is reported and the
        // other still gets its last speech.
        QCoro::Task<Outcome> flushing = outcomeOf(flush(track, token));
        const std::exception_ptr failure = (co_await flushing).failure;
        if (!failure)
            continue;
        if (!isCurrent(token))
            co_return;
        if (isReceiverFailure(failure))
            std::rethrow_exception(failure);
        QCoro::Task<void> reporting = send(Event::issue(finalFailurePrefix() + userFacingText(failure)));
        co_await reporting;
    }

    QCoro::Task<void> recovering = recoverSkipped(token);
    co_await recovering;
    // Flushing and recovery can leave decodes under way too, so the segments are complete only
    // after this second wait.
    QCoro::Task<bool> ending = settle(token);
    if (!co_await ending || !isCurrent(token))
        co_return;
    std::vector<MeetingSegment> ordered = segments;
    // The stable sort keeps segments that startsBefore() ranks equal in the order they were added.
    std::stable_sort(ordered.begin(), ordered.end(), startsBefore);
    // Stored before the waiters wake, so a later finish() finds the list and returns a copy
    // without waiting for a pump that is about to end.
    finished = ordered;
    std::vector<std::shared_ptr<FinishWaiter>> waiters = std::exchange(finishWaiters, {});
    inbox->finishSignals();
    for (const std::shared_ptr<FinishWaiter> &waiter : waiters) {
        waiter->segments = ordered;
        waiter->resumed.set();
    }
}

// A refusal's warning goes out as soon as the drain gets to it, between
// chunks or while it waits for the recogniser: a skip is told while the
// meeting records, not once the backlog has been worked off.
QCoro::Task<void> MeetingPipeline::Core::reportIssue(QUuid token)
{
    if (std::optional<QString> issue = inbox->takeIssue(); issue && isCurrent(token)) {
        QCoro::Task<void> reporting = send(Event::issue(*issue));
        co_await reporting;
    }
}

std::optional<MeetingPCMChunk> MeetingPipeline::Core::nextChunk()
{
    // Replayed chunks were consumed before and are older than what the inbox holds, so they go
    // first to keep the track's audio in order.
    if (replay.empty())
        return inbox->pop();
    MeetingPCMChunk chunk = std::move(replay.front());
    replay.pop_front();
    return chunk;
}

// Returns false only when the run is over and the caller must stop. A chunk that failed still
// gives true once its failure has been reported, so the drain goes on with the next one.
QCoro::Task<bool> MeetingPipeline::Core::consumeInTurn(MeetingPCMChunk chunk, QUuid token)
{
    const MeetingTrack track = chunk.track;
    QCoro::Task<Outcome> consuming = outcomeOf(consume(std::move(chunk), token));
    std::exception_ptr failure = (co_await consuming).failure;
    if (!isCurrent(token))
        co_return false;
    if (!failure)
        co_return true;
    if (isReceiverFailure(failure))
        std::rethrow_exception(failure);
    if (!rollbackOf(failure)) {
        // The chunk's own failure counts once the track's decode under way
        // has succeeded; had that failed, the chunk would have met a fresh state.
        QCoro::Task<Outcome> joining = outcomeOf(join(track, token));
        if (const std::exception_ptr earlier = (co_await joining).failure)
            failure = earlier;
        if (!isCurrent(token))
            co_return false;
        if (isReceiverFailure(failure))
            std::rethrow_exception(failure);
    }
    // Reached with the chunk's own failure or with that of the earlier decode, which replaced it
    // above. A rollback resets the track and queues its later audio again instead of just dropping
    // it.
    if (const std::optional<TrackRollback> rollback = rollbackOf(failure)) {
        QCoro::Task<void> rolling = rollBack(*rollback);
        co_await rolling;
        co_return isCurrent(token);
    }
    // A failure costs the chunk and its track's open utterance only.
    tracks.insert_or_assign(track, freshTrackState());
    dropLookahead(track);
    QCoro::Task<void> reporting = send(Event::issue(consumeFailurePrefix() + userFacingText(failure)));
    co_await reporting;
    co_return isCurrent(token);
}

// Waits for the track's decode. A rollback is handled here and counts as handled, while other
// failures go on to the caller; false means that the run is over.
QCoro::Task<bool> MeetingPipeline::Core::joinInTurn(MeetingTrack track, QUuid token)
{
    QCoro::Task<Outcome> joining = outcomeOf(join(track, token));
    const std::exception_ptr failure = (co_await joining).failure;
    if (!isCurrent(token))
        co_return false;
    if (!failure)
        co_return true;
    const std::optional<TrackRollback> rollback = rollbackOf(failure);
    if (!rollback)
        std::rethrow_exception(failure);
    QCoro::Task<void> rolling = rollBack(*rollback);
    co_await rolling;
    co_return isCurrent(token);
}

// Decodes that ended are taken at once, so their segments go out while the
// tracks are quiet.
QCoro::Task<bool> MeetingPipeline::Core::takeFinishedDecodes(QUuid token)
{
    for (MeetingTrack track : MeetingTracks::all) {
        const std::shared_ptr<PendingDecode> &pending = decoding[slot(track)];
        // A decode still running is passed over rather than awaited, so taking results never holds
        // up the chunks that wait.
        if (!pending || !pending->done.isSet())
            continue;
        QCoro::Task<bool> taking = joinInTurn(track, token);
        if (!co_await taking)
            co_return false;
    }
    co_return isCurrent(token);
}

// Until no decode is under way and nothing waits to be consumed again.
QCoro::Task<bool> MeetingPipeline::Core::settle(QUuid token)
{
    for (;;) {
        // Replay comes before joining because a failed join refills it. If a rollback puts back
        // three chunks, the next three rounds consume them, and only then is a decode they may
        // have started awaited.
        if (std::optional<MeetingPCMChunk> again = replay.empty() ? std::nullopt : nextChunk()) {
            QCoro::Task<bool> consuming = consumeInTurn(std::move(*again), token);
            if (!co_await consuming)
                co_return false;
            continue;
        }
        const auto busy = std::find_if(MeetingTracks::all.begin(), MeetingTracks::all.end(),
                                       [&](MeetingTrack track) { return decoding[slot(track)] != nullptr; });
        if (busy == MeetingTracks::all.end())
            co_return isCurrent(token);
        QCoro::Task<bool> joining = joinInTurn(*busy, token);
        if (!co_await joining)
            co_return false;
    }
}

QCoro::Task<void> MeetingPipeline::Core::rollBack(TrackRollback rollback)
{
    tracks.insert_or_assign(rollback.track, freshTrackState());
    // Taken out before dropLookahead() clears up for the track, because these chunks are to be
    // consumed again.
    std::vector<MeetingPCMChunk> again = std::exchange(consumedAhead[slot(rollback.track)], {});
    dropLookahead(rollback.track);
    // Put in front in their old order: with a and b to repeat and d already waiting, the queue
    // becomes a, b, d.
    replay.insert(replay.begin(), std::make_move_iterator(again.begin()), std::make_move_iterator(again.end()));
    QCoro::Task<void> reporting = send(Event::issue(consumeFailurePrefix() + userFacingText(rollback.error)));
    co_await reporting;
}

QCoro::Task<void> MeetingPipeline::Core::recoverSkipped(QUuid token)
{
    if (!recorded || !isCurrent(token))
        co_return;
    // Taken out of the inbox, so each stretch is tried once; one that fails is reported and not
    // queued again.
    std::vector<MeetingSkippedAudio> stretches = inbox->takeSkipped();
    std::stable_sort(stretches.begin(), stretches.end(),
                     [](const MeetingSkippedAudio &a, const MeetingSkippedAudio &b) { return a.start < b.start; });
    for (const MeetingSkippedAudio &stretch : stretches) {
        QCoro::Task<Outcome> recovering = outcomeOf(recover(stretch, token));
        const std::exception_ptr failure = (co_await recovering).failure;
        if (!isCurrent(token))
            co_return;
        if (!failure)
            continue;
        if (isReceiverFailure(failure))
            std::rethrow_exception(failure);
        QCoro::Task<void> reporting = send(Event::issue(finalFailurePrefix() + userFacingText(failure)));
        co_await reporting;
        if (!isCurrent(token))
            co_return;
    }
}

// The skipped stretch goes through the track's usual framing, scoring and
// decoding on a state of its own, at its own place on the timeline.
QCoro::Task<void> MeetingPipeline::Core::recover(MeetingSkippedAudio stretch, QUuid token)
{
    const MeetingTrack track = stretch.track;
    // Leftover audio of the track must not join the stretch, which may lie much earlier in the
    // meeting.
    tracks.insert_or_assign(track, freshTrackState());
    const auto end = std::int64_t(std::llround(stretch.end * timelineRate));
    // Seconds become whole sample positions, so repeated steps add up without rounding drift. If
    // timelineRate were 16000, a start of 2.5 would give position 40000.
    for (auto position = std::int64_t(std::llround(stretch.start * timelineRate)); position < end;) {
        // The last read is cut to what is left of the stretch, so audio after it, which was
        // transcribed already, is not read again.
        const std::int64_t wanted = std::min(recoveryReadSamples, end - position);
        QCoro::Task<std::vector<float>> reading = recorded(track, position, wanted);
        const std::vector<float> samples = co_await reading;
        // The run may have been abandoned during the read, so this comes before the samples are
        // used.
        check(token);
        for (std::size_t offset = 0; offset < samples.size(); offset += recoveryChunkSamples) {
            const std::size_t count = std::min(recoveryChunkSamples, samples.size() - offset);
            // The start time counts from the recording's beginning, not from the stretch, so the
            // segments land where the speech was.
            MeetingPCMChunk piece{sessionID, track,
                                  std::vector<float>(samples.begin() + std::ptrdiff_t(offset),
                                                     samples.begin() + std::ptrdiff_t(offset + count)),
                                  double(position + std::int64_t(offset)) / timelineRate, timelineRate};
            QCoro::Task<void> consuming = consume(std::move(piece), token);
            co_await consuming;
        }
        // A short read means that the recording has no more to give. The loop stops, and what was
        // read is still flushed below.
        if (std::int64_t(samples.size()) < wanted)
            break;
        position += wanted;
    }
    QCoro::Task<void> flushing = flush(track, token);
    co_await flushing;
}

QCoro::Task<std::vector<MeetingSegment>> MeetingPipeline::Core::finish(RecordedAudio recordedAudio)
{
    // Tested before cancelled because abandon() sets both after a receiver failure, and the caller
    // should get the real error rather than a plain cancellation.
    if (receiverFailure)
        std::rethrow_exception(receiverFailure);
    if (cancelled)
        throw CancelledError();
    // A copy: QCoro's task moves from a returned lvalue, which would leave
    // the next caller an empty list.
    if (finished)
        co_return std::vector<MeetingSegment>(*finished);
    finishing = true;
    // A suspended drain stops before the inbox is empty and would never reach the final stage.
    suspended = false;
    if (recordedAudio)
        recorded = std::move(recordedAudio);
    inbox->closeIntake();
    // Wakes the pump even when nothing is waiting, so the tracks get finished.
    inbox->signal();
    const auto waiter = std::make_shared<FinishWaiter>();
    // Several calls may wait at once; each has its own waiter and gets its own copy of the
    // segments.
    finishWaiters.push_back(waiter);
    co_await waiter->resumed.future();
    if (waiter->failure)
        std::rethrow_exception(waiter->failure);
    co_return std::move(waiter->segments);
}

void MeetingPipeline::Core::abandon(std::exception_ptr reason)
{
    if (cancelled)
        return;
    cancelled = true;
    // Null for a plain cancellation, which finish() then reports as CancelledError.
    receiverFailure = reason;
    if (!reason)
        reason = std::make_exception_ptr(CancelledError());
    // Makes every token handed out so far stale, so suspended code stops at its next check instead
    // of touching the cleared state.
    generation = QUuid::createUuid();
    inbox->cancel();
    pumpCancelled.cancel();
    for (std::shared_ptr<PendingDecode> &pending : decoding) {
        // The results are dropped, but the end of each decode is remembered so that cancel() can
        // wait for it.
        if (pending)
            abandonedDecodes.push_back(pending->done);
        pending.reset();
    }
    consumedAhead = {};
    samplesAhead = {0, 0};
    replay.clear();
    tracks.clear();
    segments.clear();
    finished.reset();
    // The list is emptied before any waiter wakes, so none can be resumed twice.
    for (const std::shared_ptr<FinishWaiter> &waiter : std::exchange(finishWaiters, {})) {
        waiter->failure = reason;
        waiter->resumed.set();
    }
}

QCoro::Task<void> MeetingPipeline::Core::cancel()
{
    abandon();
    // The pump awaits the event handler, so a handler that itself awaits cancel() would wait for
    // ever. A repeated call skips abandon()'s work but still waits here.
    co_await pumpEnded.future();
    // Nothing of the abandoned run is left working once cancel() returns.
    for (const AsyncEvent &decodeEnded : abandonedDecodes)
        co_await decodeEnded.future();
}

} // namespace vrell
