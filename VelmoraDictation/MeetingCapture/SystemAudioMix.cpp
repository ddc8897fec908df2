/*
 * Adds several players' audio into one stream, on a timeline counted in frames from the first
 * buffer's host time. `add` sums each buffer into `m_held`, whose first frame sits at position
 * `m_handedOn`, and passes on what lies far enough behind the furthest player. `flush` pushes out
 * the rest, as does `end` when the last player leaves. The first buffer fixes the format for the
 * mix.
 */
#include "SystemAudioMix.h"

#include <algorithm>
#include <cmath>
#include <ranges>

namespace vrell {
namespace {

// A player's buffers follow on from each other; stamps this close to the
// expected position are the rounding of its clock, not a gap.
constexpr double continuityTolerance = 0.02;
// The capture stream takes buffers of up to a second and only a few at a
// time: what one buffer brings in goes out in as few pieces as that allows.
constexpr double longestPiece = 1.0;

} // namespace

SystemAudioMix::SystemAudioMix(Output output)
    : m_output(std::move(output))
{
}

bool SystemAudioMix::add(SystemAudioPlayer player, const CapturedAudio &buffer, HostTime hostTime)
{
    if (m_channels == 0) {
        m_channels = buffer.channels;
        m_rate = buffer.sampleRate;
        m_origin = hostTime;
    } else if (buffer.channels != m_channels || buffer.sampleRate != m_rate) {
        return false;
    }
    const auto frames = std::int64_t(buffer.frames());
    std::int64_t start = positionOf(hostTime);
    const auto known = m_playerEnds.find(player);
    // At 48 kHz a stamp within 960 frames of the player's last end is moved onto it, so
    // neighbouring buffers neither overlap nor leave holes.
    if (known != m_playerEnds.end() && double(std::llabs(start - known->second)) <= continuityTolerance * m_rate)
        start = known->second;
    m_playerEnds[player] = start + frames;

    const std::int64_t heldEnd = m_handedOn + heldFrames();
    // A long silence is skipped, not stored: held audio goes out and the position jumps. Shorter
    // gaps are filled with zeros by the resize below.
    if (double(start - heldEnd) > longestFilledGap * m_rate) {
        handOnUntil(heldEnd);
        m_handedOn = start;
    }
    // Frames already handed on cannot be changed, so late ones are dropped: with 4,800 handed on,
    // a 960-frame buffer at 4,320 adds its last 480.
    const std::int64_t from = std::max(start, m_handedOn);
    const std::int64_t to = start + frames;
    if (to > from) {
        const auto channels = std::size_t(m_channels);
        if (to > m_handedOn + heldFrames())
            m_held.resize(std::size_t(to - m_handedOn) * channels, 0.0f);
        float *into = m_held.data() + std::size_t(from - m_handedOn) * channels;
        const float *source = buffer.interleaved.data() + std::size_t(from - start) * channels;
        const std::size_t samples = std::size_t(to - from) * channels;
        for (std::size_t sample = 0; sample < samples; ++sample)
            into[sample] += source[sample];
    }
    const auto leading = std::ranges::max(m_playerEnds | std::views::values);
    // Holding back the newest stretch leaves slower players time to add their share.
    const std::int64_t settled = leading - std::int64_t(holdBack * m_rate);
    if (double(settled - m_handedOn) >= shortestPiece * m_rate)
        handOnUntil(settled);
    return true;
}

void SystemAudioMix::end(SystemAudioPlayer player)
{
    m_playerEnds.erase(player);
    if (m_playerEnds.empty())
        flush();
}

void SystemAudioMix::flush()
{
    handOnUntil(m_handedOn + heldFrames());
}

std::int64_t SystemAudioMix::positionOf(HostTime hostTime) const
{
    // The signed cast turns a stamp from before the origin into a negative position.
    const double seconds = double(std::int64_t(hostTime - m_origin)) / 1e9;
    return std::llround(seconds * m_rate);
}

std::int64_t SystemAudioMix::heldFrames() const
{
    return m_channels > 0 ? std::int64_t(m_held.size() / std::size_t(m_channels)) : 0;
}

void SystemAudioMix::handOnUntil(std::int64_t position)
{
    const std::int64_t count = std::clamp<std::int64_t>(position - m_handedOn, 0, heldFrames());
    const std::int64_t piece = std::max<std::int64_t>(1, std::int64_t(longestPiece * m_rate));
    const auto channels = std::size_t(m_channels);
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t frames = std::min(piece, count - done);
        const CapturedAudio audio{
            std::span<const float>(m_held).subspan(std::size_t(done) * channels, std::size_t(frames) * channels),
            m_channels, m_rate};
        // The piece is a view into `m_held`, so it is valid just until the erase below. At 48 kHz,
        // 120,000 frames go out as 48,000, 48,000 and 24,000.
        m_output(audio, m_origin + HostTime(std::llround(double(m_handedOn + done) / m_rate * 1e9)));
        done += frames;
    }
    m_held.erase(m_held.begin(), m_held.begin() + std::ptrdiff_t(std::size_t(count) * channels));
    m_handedOn += count;
}

} // namespace vrell
