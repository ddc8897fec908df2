#pragma once

#include <QString>
#include <memory>
#include <span>
#include <vector>

struct whisper_vad_context;

namespace vrell {

// One stream of whisper.cpp's Silero voice-activity detector: the loaded
// model with its own recurrent state, which carries over from call to call
// until reset(). Keep one per audio stream. Not thread-safe: one caller at a
// time, on the thread of the caller's choice.
class VoiceActivityStream {
public:
    // The window the model scores: 512 samples (32 ms at 16 kHz).
    static constexpr std::size_t windowSamples = 512;

    // Throws SpeechEngineError when the file is missing, damaged or not a model.
    static std::unique_ptr<VoiceActivityStream> load(const QString &path);
    ~VoiceActivityStream();
    VoiceActivityStream(const VoiceActivityStream &) = delete;
    VoiceActivityStream &operator=(const VoiceActivityStream &) = delete;

    // Starts afresh, as if no audio had been scored.
    void reset();
    // The speech probability of each 512-sample window of 16 kHz samples, in
    // order; a last partial window is padded with silence. Throws
    // SpeechEngineError when the library fails.
    std::vector<float> windowProbabilities(std::span<const float> samples);

private:
    explicit VoiceActivityStream(whisper_vad_context *context);

    whisper_vad_context *m_context;
};

} // namespace vrell
