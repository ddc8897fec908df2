#pragma once

#include <cstdint>

namespace vrell {

// How many samples of one track file are written; places each chunk by its
// start time so that sample n is the audio captured n / 16000 s after the
// epoch. Written audio is never rewritten.
struct MeetingAudioTimeline {
    struct Placement {
        std::int64_t silenceFrames = 0;
        std::int64_t droppedFrames = 0;
        std::int64_t writtenFrames = 0;
        std::int64_t frameCount = 0;

        friend bool operator==(const Placement &, const Placement &) = default;
    };

    static constexpr double sampleRate = 16000;
    static constexpr double captureLimitSeconds = 86'400;

    std::int64_t frameCount = 0;

    // Throws MeetingCaptureError for a start outside the 24-hour capture.
    Placement placement(double start, std::int64_t count) const;

    friend bool operator==(const MeetingAudioTimeline &, const MeetingAudioTimeline &) = default;
};

} // namespace vrell
