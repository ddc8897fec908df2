#pragma once

#include "CancellationToken.h"
#include "TranscriberState.h"
#include "Transcription.h"

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <span>
#include <vector>

namespace vrell {

// Called with a completed fraction 0...1, from any thread, any number of
// times or never.
using ProgressCallback = std::function<void(double)>;

// A live-preview session over one recording; closed by exactly one of
// finish() or cancel().
class StreamingTranscription {
public:
    virtual ~StreamingTranscription() = default;

    // Safe on the audio thread; samples after finish() or cancel() are dropped.
    virtual void append(std::span<const float> samples) = 0;
    // The newest undelivered preview, or nothing once previewing has stopped.
    virtual QCoro::Task<std::optional<LiveTranscript>> nextUpdate() = 0;
    // Stops previewing and transcribes the whole recording; a second call
    // gives the same result or failure; throws CancelledError after cancel().
    virtual QCoro::Task<Transcription> finish() = 0;
    // Discards the recording and ends the session's background work.
    virtual QCoro::Task<void> cancel() = 0;
};

// The speech-recognition contract every consumer uses. Engines are shared by
// reference and keep their own state; they never prepare themselves.
class Transcriber {
public:
    virtual ~Transcriber() = default;

    virtual TranscriberState state() const = 0;
    // Brings the engine to ready (at once when it already is). On failure the
    // state is failed with the message and the error is thrown. Concurrent
    // calls share one preparation.
    virtual QCoro::Task<void> prepare(ProgressCallback onProgress) = 0;
    // 16 kHz mono float samples. Throws TranscriberError::notReady when the
    // engine is not loaded. One inference at a time, first come first served.
    virtual QCoro::Task<Transcription> transcribe(std::vector<float> samples) = 0;
    virtual QCoro::Task<Transcription> transcribeFile(QString filePath) = 0;
    // Whether the model files are on disk, without loading them.
    virtual bool modelIsDownloaded() const = 0;
    // A new live-preview session, or nothing when the engine cannot preview now.
    virtual std::shared_ptr<StreamingTranscription> makeStreamingTranscription() { return nullptr; }
};

} // namespace vrell
