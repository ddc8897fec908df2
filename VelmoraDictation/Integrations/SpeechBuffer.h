#pragma once

#include <mutex>
#include <span>
#include <vector>

namespace vrell {

// Samples of one shared-speech run waiting to be sent: any thread appends,
// the run takes chunks of at most 65,536. A batch past the run's limit of
// 600 s at 16 kHz, or holding a sample that is not finite or beyond ±1,
// spoils the run; it fails when the next chunk is taken.
class SpeechBuffer {
public:
    static constexpr size_t maxChunk = 65536;
    static constexpr size_t maxRunSamples = 9600000;

    struct Chunk {
        std::vector<float> samples;
        // No more samples will come and none is left.
        bool done = false;
    };

    // Ignored once finished.
    void append(std::span<const float> samples);
    void finish();
    // A full chunk, or after finish() whatever is left; else an empty one.
    // Throws QuorinSpeechError::audio once a batch was refused.
    Chunk next();

private:
    std::mutex m_mutex;
    std::vector<float> m_samples;
    bool m_finished = false;
    bool m_invalid = false;
    size_t m_total = 0;
};

} // namespace vrell
