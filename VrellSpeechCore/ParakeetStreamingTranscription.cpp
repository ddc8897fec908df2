/*
 * Appended audio gathers in SessionState; a preview coroutine decodes copies of it and sends the
 * text through the update channel, and a second coroutine makes the final transcription.
 * completion() ends the recording phase, cancels the pump token and starts that second coroutine,
 * which waits for the preview loop's ended event before it takes its snapshot. The session's
 * preview and final decodes therefore never overlap. Both coroutines hold the shared state and
 * copies of the tokens rather than the session, so they can outlast it.
 */
#include "ParakeetStreamingTranscription.h"

#include "CancellableWait.h"

#include <QPromise>
#include <qcoro/qcorofuture.h>

namespace vrell {

// The recording and its phase, shared by the session, its preview loop and
// its completion; every access holds the lock, never across a decode.
class ParakeetStreamingTranscription::SessionState {
public:
    // Nothing leads back to Recording. Cancelled can follow any other phase, and makes
    // finalSnapshot() and complete() throw.
    enum class Phase { Recording, Finishing, Finished, Cancelled };

    // An absent `reusableText` means the audio still needs a decode; a present but empty one means
    // a preview already found no text in it.
    struct Snapshot {
        std::vector<float> samples;
        std::optional<QString> reusableText;
    };

    void append(std::span<const float> samples)
    {
        std::lock_guard lock(m_mutex);
        // Audio that arrives after the recording ended is dropped. The buffer therefore only grows
        // while recording and then stays fixed until it is cleared, which is why equal sample
        // counts elsewhere can stand for equal audio.
        if (m_phase == Phase::Recording)
            m_buffer.insert(m_buffer.end(), samples.begin(), samples.end());
    }

    bool isRecording() const
    {
        std::lock_guard lock(m_mutex);
        return m_phase == Phase::Recording;
    }

    // A copy of the recording when enough audio arrived since `lastDecoded`;
    // its decode counts as in flight, abortable through `abort`, until
    // storeDecoded() or previewEnded().
    std::optional<std::vector<float>> previewCandidate(qsizetype lastDecoded, const CancellationToken &abort)
    {
        std::lock_guard lock(m_mutex);
        const auto total = qsizetype(m_buffer.size());
        // With 16000 samples decoded and 28800 recorded, the 12800 new ones just reach the 0.8 s
        // minimum and a preview is due.
        if (m_phase != Phase::Recording || total - lastDecoded < previewMinimumNewSamples(total))
            return std::nullopt;
        // Recorded under the same lock as the copy, so beginFinishing() and cancel() can find the
        // abort token before the decode even starts.
        m_inFlight = InFlight{total, abort};
        return m_buffer;
    }

    // Remembers a preview decode; gives whether the session still records.
    bool storeDecoded(qsizetype count, const QString &text)
    {
        std::lock_guard lock(m_mutex);
        m_inFlight.reset();
        // A preview that completes in the Finishing phase is kept too: if it covered the whole
        // recording, the final snapshot reuses its text.
        if (m_phase != Phase::Cancelled)
            m_decoded = Decoded{count, text};
        return m_phase == Phase::Recording;
    }

    void previewEnded()
    {
        std::lock_guard lock(m_mutex);
        m_inFlight.reset();
    }

    // Aborts a preview in flight whose result the final text could not reuse.
    void beginFinishing()
    {
        std::optional<CancellationToken> stale;
        {
            std::lock_guard lock(m_mutex);
            if (m_phase == Phase::Recording)
                m_phase = Phase::Finishing;
            // A preview over 160000 samples is stale once the buffer holds 168000; one over all
            // 168000 may run on, as its text can serve as the final one.
            if (m_inFlight && m_inFlight->count != qsizetype(m_buffer.size()))
                stale = m_inFlight->abort;
        }
        // Cancelled on a copy after the lock is released, so nothing that cancelling sets off runs
        // under m_mutex.
        if (stale)
            stale->cancel();
    }

    Snapshot finalSnapshot() const
    {
        std::lock_guard lock(m_mutex);
        if (m_phase == Phase::Cancelled)
            throw CancelledError();
        Snapshot snapshot{m_buffer, std::nullopt};
        if (m_decoded && m_decoded->count == qsizetype(m_buffer.size()))
            snapshot.reusableText = m_decoded->text;
        return snapshot;
    }

    void complete()
    {
        std::lock_guard lock(m_mutex);
        // A cancel can arrive while the final decode runs; throwing here turns its finished text
        // into a CancelledError.
        if (m_phase == Phase::Cancelled)
            throw CancelledError();
        m_phase = Phase::Finished;
        m_buffer.clear();
        m_decoded.reset();
    }

    void cancel()
    {
        std::optional<CancellationToken> running;
        {
            std::lock_guard lock(m_mutex);
            m_phase = Phase::Cancelled;
            m_buffer.clear();
            m_decoded.reset();
            // Unlike beginFinishing(), this aborts the running preview even when it covers every
            // sample.
            if (m_inFlight)
                running = m_inFlight->abort;
        }
        if (running)
            running->cancel();
    }

private:
    struct Decoded {
        qsizetype count = 0;
        QString text;
    };
    struct InFlight {
        qsizetype count = 0;
        CancellationToken abort;
    };

    mutable std::mutex m_mutex;
    Phase m_phase = Phase::Recording;
    std::vector<float> m_buffer;
    std::optional<Decoded> m_decoded;
    std::optional<InFlight> m_inFlight;
};

namespace {

using SessionState = ParakeetStreamingTranscription::SessionState;

// The preview loop. It holds the shared state, never the session, so
// dropping the session is not held up by its own loop.
QCoro::Task<void> pump(std::shared_ptr<SessionState> state, ParakeetStreamingTranscription::Decode decode,
                       NewestValueChannel<LiveTranscript> updates, CancellationToken token,
                       std::chrono::milliseconds interval, AsyncEvent ended)
{
    qsizetype lastDecoded = 0;
    try {
        while (!token.isCancelled() && state->isRecording()) {
            // Each round has its own token, whose copies share one cancelled state. The decode
            // listens to this one and not to the pump token, so ending the loop alone does not
            // abort a decode that may still be reused.
            const CancellationToken abort;
            if (std::optional<std::vector<float>> recording = state->previewCandidate(lastDecoded, abort)) {
                const auto count = qsizetype(recording->size());
                try {
                    QCoro::Task<QString> decoding = decode(std::move(*recording), abort);
                    const QString text = co_await decoding;
                    const bool stillRecording = state->storeDecoded(count, text);
                    const QString preview = text.trimmed();
                    if (stillRecording && !token.isCancelled() && !preview.isEmpty())
                        updates.send(LiveTranscript{QString(), preview});
                } catch (...) {
                    // A failed or aborted preview stays silent; the same audio is not tried again.
                    state->previewEnded();
                }
                // This is the size of the decoded copy, not of the present buffer, so samples that
                // arrived during the decode count as new.
                lastDecoded = count;
            }
            QCoro::Task<void> sleeping = sleepFor(interval, token);
            co_await sleeping;
        }
    } catch (const CancelledError &) {
    }
    updates.close();
    // finish() and cancel() wait for this event, so the loop has to reach it after a cancellation
    // as well.
    ended.set();
}

QCoro::Task<void> complete(std::shared_ptr<SessionState> state, ParakeetStreamingTranscription::Decode decode,
                           AsyncEvent pumpEnded, CancellationToken token,
                           std::chrono::steady_clock::time_point sessionStart,
                           std::shared_ptr<QPromise<Transcription>> promise)
{
    try {
        co_await pumpEnded.future();
        token.throwIfCancelled();
        SessionState::Snapshot snapshot = state->finalSnapshot();
        const auto count = qsizetype(snapshot.samples.size());
        QString text;
        // Below 4800 samples (0.3 s) the text stays empty, even if a preview exists. From there
        // on, a preview over all samples is reused, and otherwise the recording is decoded once
        // more.
        if (count >= ParakeetStreamingTranscription::minimumFinalSamples && snapshot.reusableText)
            text = *snapshot.reusableText;
        else if (count >= ParakeetStreamingTranscription::minimumFinalSamples) {
            QCoro::Task<QString> decoding = decode(std::move(snapshot.samples), token);
            text = co_await decoding;
        }
        token.throwIfCancelled();
        state->complete();
        Transcription transcription;
        transcription.text = text;
        // The decode function returns only text, so there is no measured confidence to pass on.
        transcription.confidence = 1.0f;
        transcription.audioDuration = double(count) / double(ParakeetStreamingTranscription::sampleRate);
        // Counted from the creation of the session, so the time spent recording is included.
        transcription.processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - sessionStart)
                                           .count();
        promise->addResult(std::move(transcription));
    } catch (...) {
        // Errors and cancellation reach the caller through the future, since nobody awaits this
        // coroutine's own task.
        promise->setException(std::current_exception());
    }
    promise->finish();
}

} // namespace

ParakeetStreamingTranscription::ParakeetStreamingTranscription(std::chrono::nanoseconds pollInterval, Decode decode)
    : m_decode(std::move(decode))
    , m_state(std::make_shared<SessionState>())
    , m_sessionStart(std::chrono::steady_clock::now())
{
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and goes on
    // running detached. Starting it in the body ensures that the members it copies are already
    // constructed.
    pump(m_state, m_decode, m_updates, m_pumpToken, std::chrono::duration_cast<std::chrono::milliseconds>(pollInterval),
         m_pumpEnded);
}

ParakeetStreamingTranscription::~ParakeetStreamingTranscription()
{
    std::lock_guard lock(m_lifecycleMutex);
    // The destructor does not wait for the coroutines; it marks the shared state cancelled and
    // lets them run out on their own copies.
    m_state->cancel();
    m_pumpToken.cancel();
    m_finishToken.cancel();
    m_updates.close();
}

// A 48 s recording has a twelfth of 4 s, so 64000 new samples are needed; from 72 s on it is
// 96000.
qsizetype ParakeetStreamingTranscription::previewMinimumNewSamples(qsizetype totalSamples)
{
    const double twelfthSeconds = double(totalSamples) / double(sampleRate) / 12.0;
    if (twelfthSeconds < 6.0)
        return qsizetype(std::max(twelfthSeconds, 0.8) * double(sampleRate));
    return 96000;
}

void ParakeetStreamingTranscription::append(std::span<const float> samples)
{
    m_state->append(samples);
}

QCoro::Task<std::optional<LiveTranscript>> ParakeetStreamingTranscription::nextUpdate()
{
    return m_updates.next();
}

QFuture<Transcription> ParakeetStreamingTranscription::completion()
{
    std::lock_guard lock(m_lifecycleMutex);
    // Repeated calls share one future, so the final decode is started at most once.
    if (m_finish)
        return *m_finish;
    m_state->beginFinishing();
    m_pumpToken.cancel();
    auto promise = std::make_shared<QPromise<Transcription>>();
    promise->start();
    // Stored before complete() is called, because that coroutine runs at once up to its first
    // suspension.
    m_finish = promise->future();
    complete(m_state, m_decode, m_pumpEnded, m_finishToken, m_sessionStart, promise);
    return *m_finish;
}

QCoro::Task<Transcription> ParakeetStreamingTranscription::finish()
{
    QFuture<Transcription> result = completion();
    co_return co_await result;
}

QCoro::Task<void> ParakeetStreamingTranscription::cancel()
{
    std::optional<QFuture<Transcription>> finishing;
    {
        std::lock_guard lock(m_lifecycleMutex);
        m_state->cancel();
        m_pumpToken.cancel();
        m_finishToken.cancel();
        m_updates.close();
        // Copied under the lock and awaited after it, so the mutex is never held across a
        // suspension.
        finishing = m_finish;
    }
    co_await m_pumpEnded.future();
    if (finishing) {
        try {
            co_await *finishing;
        } catch (...) {
            // The pending finish() reports the cancellation; cancel() only waits.
        }
    }
}

} // namespace vrell
