#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vrell {

// One buffer of a capture device in its native format: interleaved 32-bit
// float frames. Only valid during the callback that hands it over.
struct CapturedAudio {
    std::span<const float> interleaved;
    int channels = 0;
    double sampleRate = 0;

    std::size_t frames() const { return channels > 0 ? interleaved.size() / std::size_t(channels) : 0; }
};

// Nanoseconds on CLOCK_MONOTONIC, the clock capture stamps its buffers with;
// 0 means the device could not tell.
using HostTime = std::uint64_t;

HostTime hostTimeNow();
HostTime hostTimeFromSeconds(double monotonicSeconds);

} // namespace vrell
