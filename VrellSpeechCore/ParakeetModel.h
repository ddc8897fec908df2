#pragma once

#include "CancellationToken.h"

#include <QList>
#include <QString>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

struct parakeet_context;
struct parakeet_state;

namespace vrell {

// One recognised token with its time span.
struct ParakeetTokenTiming {
    QString text;
    int id = 0;
    double start = 0;
    double end = 0;
    float confidence = 0;

    friend bool operator==(const ParakeetTokenTiming &, const ParakeetTokenTiming &) = default;
};

struct ParakeetWord {
    QString text;
    double start = 0;
    double end = 0;

    friend bool operator==(const ParakeetWord &, const ParakeetWord &) = default;
};

struct ParakeetRecognition {
    QString text;
    // The mean probability of the recognised tokens; 0 without tokens.
    float confidence = 0;
    double duration = 0;
    double processingTime = 0;
    std::vector<ParakeetTokenTiming> tokens;
};

// A loaded Parakeet TDT model of whisper.cpp's parakeet library. The weights
// are immutable once loaded; recognitions share one working state, made with
// the model (a fresh one per call costs its buffers' allocation and first
// touch every time). The library resets its decoder at the start
// of each recognition, so recordings never influence each other. Recognitions
// may run on any thread, one at a time per model: the engine's inference gate
// orders them, and a lock guards the shared state regardless.
class ParakeetModel {
public:
    // Throws SpeechEngineError when the file is missing, damaged or not a model.
    static std::shared_ptr<const ParakeetModel> load(const QString &path);
    ~ParakeetModel();
    ParakeetModel(const ParakeetModel &) = delete;
    ParakeetModel &operator=(const ParakeetModel &) = delete;

    // 16 kHz mono samples. Throws CancelledError once `token` is cancelled,
    // SpeechEngineError when the library fails.
    ParakeetRecognition recognise(std::span<const float> samples, CancellationToken token = {}) const;

    // The library's word rule: empty, "<blank>" and "<pad>" tokens are
    // skipped; a token beginning with "▁" or a space starts a new word and
    // loses that character; others extend the current word; words are
    // trimmed of spaces and tabs and dropped when empty.
    static QList<ParakeetWord> wordTimings(const std::vector<ParakeetTokenTiming> &tokens);

private:
    ParakeetModel(parakeet_context *context, parakeet_state *state, qint64 fileBytes);

    parakeet_context *m_context;
    parakeet_state *m_state;
    // The model file's size: the work of a recognition grows with it.
    qint64 m_fileBytes;
    mutable std::mutex m_stateLock;
};

} // namespace vrell
