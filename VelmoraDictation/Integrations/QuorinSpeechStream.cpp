/*
 * Drives one host run from a detached coroutine while the stream object acts as its handle. append
 * and finish only touch the shared SpeechBuffer; run polls that buffer, sends the chunks and
 * settles the promise behind m_result. Previews flow separately from followPreviews through the
 * channel to nextUpdate. Cancelling goes through m_runToken, which run checks between its steps.
 */
#include "QuorinSpeechStream.h"

#include "CancellableWait.h"
#include "SpeechBuffer.h"

#include <QPromise>
#include <qcoro/qcorofuture.h>

namespace vrell {

namespace {

using namespace std::chrono_literals;

constexpr auto pollInterval = 100ms;

QCoro::Task<void> followPreviews(std::shared_ptr<QuorinSpeechClient> client, QString runID,
                                 NewestValueChannel<LiveTranscript> updates, CancellationToken token)
{
    try {
        auto following = client->previews(
            std::move(runID), [updates](LiveTranscript preview) { updates.send(std::move(preview)); },
            std::move(token));
        co_await following;
    } catch (...) {
        // Previews are a courtesy: the run's result does not depend on them.
    }
}

QCoro::Task<void> run(std::shared_ptr<QuorinSpeechClient> client, QString modelID, std::optional<QString> languageCode,
                      std::shared_ptr<SpeechBuffer> buffer, NewestValueChannel<LiveTranscript> updates,
                      CancellationToken token, std::shared_ptr<QPromise<Transcription>> promise)
{
    QString runID;
    try {
        // Not aborted by a cancel: once the host answers, the run it made can
        // be cancelled instead of being left behind.
        auto beginning = client->begin(modelID, languageCode);
        runID = co_await beginning;
    } catch (...) {
        updates.close();
        promise->setException(std::current_exception());
        promise->finish();
        co_return;
    }

    // Previews get a token of their own because they must also be stopped after a successful run,
    // when the run token is not cancelled.
    const CancellationToken previewToken;
    auto previewing = followPreviews(client, runID, updates, previewToken);
    std::optional<Transcription> result;
    std::exception_ptr failure;
    try {
        qint64 sequence = 0;
        for (;;) {
            // A cancel that came during begin is noticed here, with runID known, so the run can be
            // cancelled on the host below.
            token.throwIfCancelled();
            // With 100,000 samples and finish() already called, the first pass sends 65,536 as
            // sequence 0 and the second sends 34,464 as sequence 1 with done set. An empty
            // recording skips append and goes straight to finish.
            SpeechBuffer::Chunk chunk = buffer->next();
            if (!chunk.samples.empty()) {
                auto sending = client->append(std::move(chunk.samples), runID, sequence, token);
                co_await sending;
                ++sequence;
            }
            if (chunk.done) {
                auto finishing = client->finish(runID, token);
                Transcription transcription = co_await finishing;
                // A cancel that arrives while the host is finishing still wins: the transcription
                // is discarded and the run fails.
                token.throwIfCancelled();
                result = std::move(transcription);
                break;
            }
            auto pausing = sleepFor(pollInterval, token);
            co_await pausing;
        }
    } catch (...) {
        // The failure is kept for later because co_await is not allowed inside a catch handler,
        // and the host still has to be told.
        failure = std::current_exception();
    }
    previewToken.cancel();
    // Waiting here ensures that no preview is sent once the channel is closed.
    co_await previewing;
    if (failure) {
        auto cancelling = client->cancel(runID);
        co_await cancelling;
    }
    updates.close();
    if (failure)
        promise->setException(failure);
    else
        promise->addResult(std::move(*result));
    promise->finish();
}

} // namespace

QuorinSpeechStream::QuorinSpeechStream(std::shared_ptr<QuorinSpeechClient> client, QString modelID,
                                       std::optional<QString> languageCode)
    : m_buffer(std::make_shared<SpeechBuffer>())
{
    auto promise = std::make_shared<QPromise<Transcription>>();
    promise->start();
    m_result = promise->future();
    // The returned task is dropped and the coroutine carries on by itself. It takes its arguments
    // by value, so it may outlive this object.
    run(std::move(client), std::move(modelID), std::move(languageCode), m_buffer, m_updates, m_runToken,
        std::move(promise));
}

QuorinSpeechStream::~QuorinSpeechStream()
{
    m_runToken.cancel();
}

void QuorinSpeechStream::append(std::span<const float> samples)
{
    m_buffer->append(samples);
}

QCoro::Task<std::optional<LiveTranscript>> QuorinSpeechStream::nextUpdate()
{
    return m_updates.next();
}

QCoro::Task<Transcription> QuorinSpeechStream::finish()
{
    m_buffer->finish();
    // Awaiting a local copy avoids touching the members after suspension, when the stream may
    // already be gone.
    QFuture<Transcription> result = m_result;
    co_return co_await result;
}

QCoro::Task<void> QuorinSpeechStream::cancel()
{
    m_runToken.cancel();
    QFuture<Transcription> result = m_result;
    try {
        co_await result;
    } catch (...) {
        // The run's end is all cancel() waits for.
    }
}

} // namespace vrell
