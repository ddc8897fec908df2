#pragma once

#include "AsyncEvent.h"
#include "CancellationToken.h"
#include "NewestValueChannel.h"
#include "Transcriber.h"

#include <QFuture>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace vrell {

// The fast engine's live preview. The model has no incremental mode, so a
// background loop re-decodes the whole recording whenever enough new audio
// arrived and publishes the full text as a replaceable preview; the final
// result reuses the last preview when it covered every sample. Lives on the
// thread of an event loop (the coroutines resume there); append() may come
// from any thread. A preview decode still running when the recording ends is
// aborted unless it covers the whole recording, so the final decode starts at
// once instead of waiting for a result that would be thrown away.
class ParakeetStreamingTranscription final : public StreamingTranscription {
public:
    // Transcribes a whole recording and gives its text, or throws
    // CancelledError soon after the token is cancelled; may run on another
    // engine's inference gate.
    using Decode = std::function<QCoro::Task<QString>(std::vector<float>, CancellationToken)>;

    static constexpr qsizetype sampleRate = 16000;
    // Shorter recordings give an empty final text without a decode.
    static constexpr qsizetype minimumFinalSamples = 4800;

    ParakeetStreamingTranscription(std::chrono::nanoseconds pollInterval, Decode decode);
    ~ParakeetStreamingTranscription() override;

    // New audio needed before the next preview: 0.8 s below 9.6 s of
    // recording, a twelfth of the recording up to 72 s, then 6 s.
    static qsizetype previewMinimumNewSamples(qsizetype totalSamples);

    void append(std::span<const float> samples) override;
    QCoro::Task<std::optional<LiveTranscript>> nextUpdate() override;
    QCoro::Task<Transcription> finish() override;
    QCoro::Task<void> cancel() override;

    class SessionState;

private:
    QFuture<Transcription> completion();

    Decode m_decode;
    std::shared_ptr<SessionState> m_state;
    std::mutex m_lifecycleMutex;
    NewestValueChannel<LiveTranscript> m_updates;
    CancellationToken m_pumpToken;
    AsyncEvent m_pumpEnded;
    CancellationToken m_finishToken;
    std::optional<QFuture<Transcription>> m_finish;
    std::chrono::steady_clock::time_point m_sessionStart;
};

} // namespace vrell
