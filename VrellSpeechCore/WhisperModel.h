#pragma once

#include "CancellationToken.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

struct whisper_context;
struct whisper_state;

namespace vrell {

// The decoding settings of every transcription. Fields without a whisper.cpp
// counterpart are fixed by the library: 224 tokens per window, no prompt or
// prefix tokens, no clip timestamps, one worker, no chunking.
struct WhisperDecodingOptions {
    std::optional<QString> language;
    bool detectLanguage = true;
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;
    int topK = 5;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    bool suppressBlank = false;
    float compressionRatioThreshold = 2.4f;
    float logProbThreshold = -1.0f;
    float noSpeechThreshold = 0.6f;

    friend bool operator==(const WhisperDecodingOptions &, const WhisperDecodingOptions &) = default;
};

struct WhisperSegmentResult {
    QString text;
    float start = 0;
    float end = 0;
    int tokenCount = 0;
    float averageLogProbability = 0;

    friend bool operator==(const WhisperSegmentResult &, const WhisperSegmentResult &) = default;
};

struct WhisperResult {
    QString text;
    QList<WhisperSegmentResult> segments;
    QString languageCode;

    friend bool operator==(const WhisperResult &, const WhisperResult &) = default;
};

// A loaded Whisper model of libwhisper. The weights are immutable once loaded;
// transcriptions share one working state, created by the first and reused by
// the rest, because a fresh state's buffers (over a hundred megabytes without
// flash attention) are faulted in on every call and cost more than small
// recordings' inference. One transcription at a time per model: the engine's
// inference gate orders them, and a lock guards the shared state regardless.
class WhisperModel {
public:
    // Throws SpeechEngineError when the file is missing, damaged or not a model.
    static std::shared_ptr<const WhisperModel> load(const QString &path);
    ~WhisperModel();
    WhisperModel(const WhisperModel &) = delete;
    WhisperModel &operator=(const WhisperModel &) = delete;

    // Throws CancelledError once `token` is cancelled, SpeechEngineError
    // when the library fails.
    std::vector<WhisperResult> transcribe(std::span<const float> samples, const WhisperDecodingOptions &options,
                                          CancellationToken token = {}) const;

    // The thread team for `sampleCount` samples on a model file of
    // `fileBytes` (EngineThreadPolicy's choice for the work).
    static int threadsFor(std::int64_t fileBytes, std::size_t sampleCount);
    // Quiets the library's log output, process-wide.
    static void silenceLog();
    // The codes of the library's language table, in its order.
    static QList<QString> languageCodes();
    static QString languageName(const QString &code);

private:
    WhisperModel(whisper_context *context, qint64 fileBytes);
    // The shared working state, created on first use; nullptr when the library cannot.
    whisper_state *workingState() const;

    whisper_context *m_context;
    // The model file's size: the work of a recognition grows with it.
    qint64 m_fileBytes;
    mutable std::mutex m_stateLock;
    mutable whisper_state *m_state = nullptr;
};

} // namespace vrell
