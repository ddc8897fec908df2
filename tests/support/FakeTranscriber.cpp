/*
 * Plays a speech engine and its live previews on the event loop, at a pace the test sets. Previews
 * pass from push() through a queue to nextUpdate(), which sleeps until wake() signals it. Held
 * preparations and transcriptions share one gate, opened by release(), and take their outcome from
 * fields read after the wait.
 */
#include "FakeTranscriber.h"

#include "UserFacingError.h"

#include <cmath>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace vrell::testing {

void FakeStreamingTranscription::append(std::span<const float> samples)
{
    appendedSamples += samples.size();
}

QCoro::Task<std::optional<LiveTranscript>> FakeStreamingTranscription::nextUpdate()
{
    // Previews queued before end() are still handed out, then nullopt follows. One reader may wait
    // at a time, as a second would replace m_waiter.
    while (m_queued.empty() && !m_ended) {
        m_waiter.emplace();
        const AsyncEvent waiter = *m_waiter;
        co_await waiter.future();
    }
    if (m_queued.empty())
        co_return std::nullopt;
    LiveTranscript update = m_queued.front();
    m_queued.pop_front();
    co_return update;
}

QCoro::Task<Transcription> FakeStreamingTranscription::finish()
{
    end();
    co_return Transcription{};
}

QCoro::Task<void> FakeStreamingTranscription::cancel()
{
    ++cancelCalls;
    if (cancelTakes > std::chrono::milliseconds(0)) {
        auto engine = QCoro::sleepFor(cancelTakes);
        co_await engine;
    }
    ++cancelsEnded;
    end();
}

void FakeStreamingTranscription::push(const LiveTranscript &update)
{
    m_queued.push_back(update);
    wake();
}

void FakeStreamingTranscription::end()
{
    m_ended = true;
    wake();
}

void FakeStreamingTranscription::wake()
{
    // Emptied before the signal, so a reader that resumes and waits again at once keeps its new
    // waiter.
    if (m_waiter)
        std::exchange(m_waiter, std::nullopt)->set();
}

QCoro::Task<void> FakeTranscriber::prepare(ProgressCallback onProgress)
{
    ++prepareCalls;
    lastProgress = std::move(onProgress);
    if (holdPreparations) {
        const AsyncEvent gate = m_gate;
        co_await gate.future();
    }
    currentState = preparedState;
    if (const auto *failed = std::get_if<TranscriberState::Failed>(&currentState.value()))
        throw UserFacingError(failed->message);
}

QCoro::Task<Transcription> FakeTranscriber::transcribe(std::vector<float> samples)
{
    transcribedSampleCounts.append(samples.size());
    if (onTranscribe)
        onTranscribe();
    // The sign is dropped: samples 0.2 and -0.5 give a peak of 0.5, and an empty recording gives
    // 0.
    float peak = 0;
    for (float sample : samples)
        peak = std::max(peak, std::abs(sample));
    transcribedPeaks.append(peak);
    if (holdTranscriptions) {
        const AsyncEvent gate = m_gate;
        co_await gate.future();
    }
    if (takes > std::chrono::milliseconds(0)) {
        auto engine = QCoro::sleepFor(takes);
        co_await engine;
    }
    ++transcriptionsEnded;
    if (error)
        throw UserFacingError(*error);
    Transcription transcription = result;
    // At 16000 samples a second, 32000 samples make 2 seconds.
    transcription.audioDuration = double(samples.size()) / 16000;
    co_return transcription;
}

QCoro::Task<Transcription> FakeTranscriber::transcribeFile(QString)
{
    co_return result;
}

std::shared_ptr<StreamingTranscription> FakeTranscriber::makeStreamingTranscription()
{
    if (!canStream || !currentState.isReady())
        return nullptr;
    auto stream = std::make_shared<FakeStreamingTranscription>();
    // Taken at creation, so a later change to streamCancelTakes reaches only new streams.
    stream->cancelTakes = streamCancelTakes;
    streams.append(stream);
    return stream;
}

void FakeTranscriber::release()
{
    // A fresh gate takes the old one's place, so calls held later wait for the next release().
    std::exchange(m_gate, AsyncEvent()).set();
}

} // namespace vrell::testing
