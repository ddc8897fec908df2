#pragma once

#include "Platform/SystemAudioOutput.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace vrell {

// Sums what several players play into one recording, each buffer placed by
// its capture time. Players deliver in turns of a fragment or so, so the sum
// is handed on only once the leading player is `holdBack` ahead of it: a
// player lagging by less still lands in it, anything older is dropped. The
// sum goes out in pieces of at least `shortestPiece`, however small the
// players' buffers: a stream starting or rewinding hands over runs of a few
// frames each, and every buffer costs the capture stream a copy and a
// conversion of its own.
// When the last player ends, or on flush(), everything held goes out. A silence
// longer than `longestFilledGap` is not handed on at all: the next buffer
// starts later on the capture clock. One caller at a time.
class SystemAudioMix {
public:
    using Output = std::function<void(const CapturedAudio &, HostTime)>;

    static constexpr double holdBack = 0.25;
    static constexpr double shortestPiece = 0.1;
    static constexpr double longestFilledGap = 1.0;

    explicit SystemAudioMix(Output output);

    // False, and nothing mixed, when the buffer's format differs from the
    // first buffer's.
    bool add(SystemAudioPlayer player, const CapturedAudio &buffer, HostTime hostTime);
    void end(SystemAudioPlayer player);
    void flush();

private:
    std::int64_t positionOf(HostTime hostTime) const;
    std::int64_t heldFrames() const;
    void handOnUntil(std::int64_t position);

    Output m_output;
    int m_channels = 0;
    double m_rate = 0;
    HostTime m_origin = 0;
    // Frames handed on so far: the position of the first held frame.
    std::int64_t m_handedOn = 0;
    std::vector<float> m_held;
    // Where each player's next buffer is expected.
    std::map<SystemAudioPlayer, std::int64_t> m_playerEnds;
};

} // namespace vrell
