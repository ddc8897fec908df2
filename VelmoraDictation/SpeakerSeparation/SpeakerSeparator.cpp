/*
 * Loads a diarizer once in prepare() and runs it in separate(), whose turns go to the labeller
 * together with the meeting's segments. Each run has an OperationToken, which gates progress, and
 * a Background, which carries the work's own cancellation, its outcome and the event that ends the
 * wait. Both methods wait until the work has really ended, even after a cancellation. When
 * separation is not possible, the segments are labelled without turns and a note explains why.
 * cancel() is final: later calls end as cancelled.
 */
#include "SpeakerSeparator.h"

#include "AsyncEvent.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <qcoro/qcorofuture.h>

namespace vrell {

// The token of one preparation or separation: progress reaches the caller
// only while it is active, and a deactivation waits for a report in flight.
struct SpeakerSeparator::OperationToken {
    std::mutex lock;
    bool active = true;

    void deactivate()
    {
        std::lock_guard guard(lock);
        active = false;
    }

    bool isActive()
    {
        std::lock_guard guard(lock);
        return active;
    }

    // Calls `report` under the lock if the operation is still wanted.
    template <typename Report> void whileActive(Report report)
    {
        // The mutex is held while `report` runs and is not recursive, so a progress callback must
        // not call cancel() or anything else that takes this lock on the same thread.
        std::lock_guard guard(lock);
        if (active)
            report();
    }
};

// Work the separator started and waits for, with its own cancellation.
template <typename T> struct SpeakerSeparator::Background {
    CancellationToken token;
    AsyncEvent done;
    // To be read after `done` is set: runInBackground() has then filled either this or `error`.
    std::optional<T> value;
    std::exception_ptr error;
};

namespace {

const QString busyText = QStringLiteral("Speaker separation is already working.");
// This and the notes below are handed out as the message of a Result, whereas busyText is the text
// of a thrown SeparationError.
const QString alreadyWorkingText = QStringLiteral(
    "Speaker separation is already working. The transcript is available.");
const QString unavailableText = QStringLiteral(
    "Speaker separation is unavailable. Other participants are labeled Others.");
const QString needsLocalRecordingText = QStringLiteral(
    "Speaker separation needs a local recording. Other participants are labeled Others.");
const QString notConfidentText = QStringLiteral(
    "Voices could not be separated confidently. Other participants are labeled Others.");
const QString couldNotFinishText = QStringLiteral(
    "Speaker separation could not finish. The transcript remains available with Others labels.");

// Runs detached; the background state carries the outcome.
template <typename State, typename Work> QCoro::Task<void> runInBackground(std::shared_ptr<State> state, Work work)
{
    // Nobody awaits this coroutine, so an exception has to be stored here; if it escaped, `done`
    // would stay unset and the waiter would hang.
    try {
        state->token.throwIfCancelled();
        state->value = co_await work(state->token);
    } catch (...) {
        state->error = std::current_exception();
    }
    // Set last, because waiters read the value or the error as soon as they resume.
    state->done.set();
}

// Waits for the background work to end; a cancelled caller stops its
// progress at once and cancels the work, which then ends by itself.
template <typename State, typename Token>
QCoro::Task<void> waitFor(std::shared_ptr<State> state, std::shared_ptr<Token> operation, CancellationToken caller)
{
    // Progress is shut off before the work is told to stop, so nothing is reported while it winds
    // down. The registration has to live until the wait below is over.
    const auto registration = caller.onCancel([operation, token = state->token] {
        operation->deactivate();
        token.cancel();
    });
    co_await state->done.future();
}

} // namespace

SpeakerSeparator::SeparationError::SeparationError(Kind kind)
    : UserFacingError(busyText)
    , m_kind(kind)
{
}

// The object must be owned by a shared_ptr, since prepare(), separate() and cancel() call
// shared_from_this().
std::shared_ptr<SpeakerSeparator> SpeakerSeparator::make(Loader loader, Labeller labeller)
{
    return std::shared_ptr<SpeakerSeparator>(new SpeakerSeparator(std::move(loader), std::move(labeller)));
}

SpeakerSeparator::SpeakerSeparator(Loader loader, Labeller labeller)
    : m_loader(std::move(loader))
    , m_labeller(std::move(labeller))
{
}

bool SpeakerSeparator::isReady() const
{
    // Turns false as soon as cancel() begins, though the engine is released only after running
    // work has ended.
    return !m_cancelled && m_engine != nullptr;
}

// Throws CancelledError, a busy SeparationError or the loader's own error. `onProgress` must hold
// a function, as it is called without a check.
QCoro::Task<void> SpeakerSeparator::prepare(bool allowDownloads, ProgressCallback onProgress, CancellationToken caller)
{
    // Keeps the object alive across the co_await even if the caller lets go of it.
    const auto self = shared_from_this();
    if (m_cancelled)
        throw CancelledError();
    caller.throwIfCancelled();
    // A loaded diarizer is ready whatever runs on it: a separation of an
    // earlier meeting does not make it unavailable for the next one.
    if (m_engine) {
        onProgress(1.0);
        co_return;
    }
    if (isBusy())
        throw SeparationError(SeparationError::Kind::busy);

    // No co_await lies between the busy check and these assignments, so no other call can resume
    // in between on this thread.
    const auto operation = std::make_shared<OperationToken>();
    m_operation = operation;
    const auto preparation = std::make_shared<Background<std::shared_ptr<MeetingSpeakerDiarizing>>>();
    m_preparation = preparation;
    const ProgressCallback forward = forwarder(operation, onProgress);
    // The loader is copied into the work, which therefore does not touch this object.
    runInBackground(preparation, [loader = m_loader, allowDownloads, forward](CancellationToken token) {
        return loader(allowDownloads, forward, token);
    });
    co_await waitFor(preparation, operation, caller);

    std::exception_ptr failure = preparation->error;
    // A loader may succeed although it was cancelled meanwhile; its diarizer is then dropped, so a
    // cancelled separator does not gain an engine.
    if (!failure && (m_cancelled || !operation->isActive() || caller.isCancelled()))
        failure = std::make_exception_ptr(CancelledError());
    if (m_preparation == preparation)
        m_preparation.reset();
    if (failure) {
        endOperation(operation);
        std::rethrow_exception(failure);
    }
    m_engine = *preparation->value;
    // Sent through the operation like the forwarded values; ending the operation next keeps a
    // late, lower value from following 1.0.
    operation->whileActive([&] { onProgress(1.0); });
    endOperation(operation);
}

// Reports cancellation and a failing engine through the Result instead of throwing. Just a
// cancelled Result comes back without segments.
QCoro::Task<SpeakerSeparator::Result> SpeakerSeparator::separate(std::vector<MeetingSegment> segments,
                                                                 QUrl systemAudioURL, QUuid sessionID,
                                                                 ProgressCallback onProgress, CancellationToken caller)
{
    const auto self = shared_from_this();
    const Result cancelledResult{sessionID, {}, {}, std::nullopt, true};
    if (m_cancelled || caller.isCancelled())
        co_return cancelledResult;
    // Asked before the engine test, so a call made while busy gets this note even when no diarizer
    // is loaded yet.
    if (isBusy())
        co_return fallback(segments, sessionID, alreadyWorkingText);
    if (!m_engine)
        co_return fallback(segments, sessionID, unavailableText);
    // Looks at the scheme alone; a file the engine cannot read shows up later as its error.
    if (systemAudioURL.scheme() != QLatin1String("file"))
        co_return fallback(segments, sessionID, needsLocalRecordingText);

    const auto operation = std::make_shared<OperationToken>();
    m_operation = operation;
    const auto processing = std::make_shared<Background<std::vector<SpeakerTurn>>>();
    m_processing = processing;
    const ProgressCallback forward = forwarder(operation, onProgress);
    // The work holds its own reference to the engine, so the engine outlives the run whatever
    // happens to m_engine.
    runInBackground(processing,
                    [engine = m_engine, file = systemAudioURL.toLocalFile(), forward](CancellationToken token) {
                        return engine->turns(file, forward, token);
                    });
    co_await waitFor(processing, operation, caller);

    if (m_processing == processing)
        m_processing.reset();
    if (processing->error) {
        endOperation(operation);
        // An engine that ended with a cancellation of its own also counts as cancelled, not as a
        // failure with a note.
        if (m_cancelled || caller.isCancelled() || isCancellation(processing->error))
            co_return cancelledResult;
        co_return fallback(segments, sessionID, couldNotFinishText);
    }
    if (m_cancelled || !operation->isActive() || caller.isCancelled()) {
        endOperation(operation);
        co_return cancelledResult;
    }

    // The value is set here, because the work ended without an error.
    Labelling labelling = m_labeller(segments, *processing->value);
    operation->whileActive([&] { onProgress(1.0); });
    endOperation(operation);

    // A roster of two is taken to mean that no separate voices were found. With three entries
    // there is no note, nor with two when no segment is on the others track.
    const bool onlyTrackLabels = labelling.roster.size() == 2;
    const bool hasOthers = std::any_of(segments.begin(), segments.end(), [](const MeetingSegment &segment) {
        return segment.track == MeetingTrack::others;
    });
    std::optional<QString> message;
    if (onlyTrackLabels && hasOthers)
        message = notConfidentText;
    co_return Result{sessionID, std::move(labelling.segments), std::move(labelling.roster), message, false};
}

QCoro::Task<void> SpeakerSeparator::cancel()
{
    const auto self = shared_from_this();
    // Set before anything is awaited, so that a prepare() or separate() resuming meanwhile sees it
    // and gives up its result.
    m_cancelled = true;
    if (m_operation)
        m_operation->deactivate();
    // Local copies, because the resumed methods reset these members while this one still waits.
    const auto preparation = m_preparation;
    const auto processing = m_processing;
    // Both are told to stop before either is awaited, so neither wait delays the other's
    // cancellation.
    if (preparation)
        preparation->token.cancel();
    if (processing)
        processing->token.cancel();
    if (preparation)
        co_await preparation->done.future();
    if (processing)
        co_await processing->done.future();
    // Released after the waits, when no work started here is still using the diarizer.
    m_engine.reset();
    m_preparation.reset();
    m_processing.reset();
    m_operation.reset();
}

SpeakerSeparator::Result SpeakerSeparator::fallback(const std::vector<MeetingSegment> &segments, const QUuid &sessionID,
                                                    const QString &message) const
{
    // An empty list of turns still gives the caller labelled segments and a roster, so the
    // transcript stays usable.
    Labelling labelling = m_labeller(segments, {});
    return Result{sessionID, std::move(labelling.segments), std::move(labelling.roster), message, false};
}

SpeakerSeparator::ProgressCallback SpeakerSeparator::forwarder(std::shared_ptr<OperationToken> operation,
                                                               ProgressCallback onProgress)
{
    return [operation = std::move(operation), onProgress = std::move(onProgress)](double value) {
        // clamp() would pass a NaN through, so values that are not finite are dropped; 1.7 becomes
        // 1.0 and -0.2 becomes 0.0.
        if (std::isfinite(value))
            operation->whileActive([&] { onProgress(std::clamp(value, 0.0, 1.0)); });
    };
}

void SpeakerSeparator::endOperation(const std::shared_ptr<OperationToken> &operation)
{
    operation->deactivate();
    // Clears the member only if it still names this operation, so a late end cannot wipe out
    // another one.
    if (m_operation == operation)
        m_operation.reset();
}

} // namespace vrell
