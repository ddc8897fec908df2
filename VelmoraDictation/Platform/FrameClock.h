#pragma once

#include <cstdint>

namespace vrell {

// Gives each captured chunk the monotonic time of its first frame from a
// running frame count, so timestamps carry no scheduling jitter. When chunks
// arrive later than the count explains by more than one and a half chunk
// lengths, and by more than `toleratedLag` seconds (the source was suspended
// or data was lost), the clock re-anchors on the arrival time; the jump shows
// up as a discontinuity downstream. A server that hands over a fragment in
// pieces of a few frames delivers them late by up to the fragment's length:
// `toleratedLag` keeps that from counting as a loss.
class FrameClock {
public:
    explicit FrameClock(double sampleRate, double toleratedLag = 0);

    // `arrival` is the monotonic time at which the chunk's last frame was
    // delivered. Returns the chunk's start time.
    double stamp(std::uint64_t frames, double arrival);
    // Frames the server reported as lost still take time.
    void skip(std::uint64_t frames);

private:
    double m_sampleRate;
    double m_toleratedLag;
    bool m_anchored = false;
    double m_anchor = 0;
    std::uint64_t m_frames = 0;
};

} // namespace vrell
