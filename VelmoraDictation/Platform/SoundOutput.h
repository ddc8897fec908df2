#pragma once

#include <cstdint>
#include <vector>

namespace vrell {

// Plays short sounds on the desktop's default output, each once, without
// waiting for it. Main thread only.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // 16-bit mono `samples` at `sampleRate`, scaled by `volume` (0 to 1);
    // nothing where no output can be reached.
    virtual void play(std::vector<std::int16_t> samples, int sampleRate, double volume) = 0;
};

} // namespace vrell
