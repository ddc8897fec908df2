#pragma once

#include "AsyncEvent.h"
#include "Transcriber.h"

#include <QList>
#include <chrono>
#include <deque>
#include <functional>

namespace vrell::testing {

// Test double of a live preview: records appended audio and hands out the
// previews a test pushes, in order.
class FakeStreamingTranscription final : public StreamingTranscription {
public:
    void append(std::span<const float> samples) override;
    QCoro::Task<std::optional<LiveTranscript>> nextUpdate() override;
    QCoro::Task<Transcription> finish() override;
    QCoro::Task<void> cancel() override;

    void push(const LiveTranscript &update);
    // Ends the stream of previews.
    void end();

    std::size_t appendedSamples = 0;
    int cancelCalls = 0;
    // Cancels that have come to their end.
    int cancelsEnded = 0;
    // How long a cancel takes, on the event loop, as a streaming engine's
    // end of its last pass does.
    std::chrono::milliseconds cancelTakes{0};

private:
    void wake();

    std::deque<LiveTranscript> m_queued;
    bool m_ended = false;
    std::optional<AsyncEvent> m_waiter;
};

// Test double of a speech engine: a settable state, preparations and
// transcriptions that finish at once or when the test releases them, and a
// fixed result or error.
class FakeTranscriber final : public Transcriber {
public:
    TranscriberState state() const override { return currentState; }
    QCoro::Task<void> prepare(ProgressCallback onProgress) override;
    QCoro::Task<Transcription> transcribe(std::vector<float> samples) override;
    QCoro::Task<Transcription> transcribeFile(QString filePath) override;
    bool modelIsDownloaded() const override { return downloaded; }
    std::shared_ptr<StreamingTranscription> makeStreamingTranscription() override;

    // Lets every held preparation or transcription go on.
    void release();

    TranscriberState currentState = TranscriberState::ready();
    bool downloaded = true;
    // What a preparation ends in; a failed state also throws.
    TranscriberState preparedState = TranscriberState::ready();
    bool holdPreparations = false;
    bool holdTranscriptions = false;
    // How long each transcription takes, on the event loop, as a real
    // engine's does (the final pass over the recording).
    std::chrono::milliseconds takes{0};
    Transcription result;
    std::optional<QString> error;
    bool canStream = false;
    // How long each live preview's cancel takes.
    std::chrono::milliseconds streamCancelTakes{0};
    // Runs as each transcription starts.
    std::function<void()> onTranscribe;

    ProgressCallback lastProgress;
    int prepareCalls = 0;
    QList<std::size_t> transcribedSampleCounts;
    // Transcriptions that have answered, with words or an error.
    int transcriptionsEnded = 0;
    // The loudest sample of each transcribed recording.
    QList<float> transcribedPeaks;
    QList<std::shared_ptr<FakeStreamingTranscription>> streams;

private:
    AsyncEvent m_gate;
};

} // namespace vrell::testing
