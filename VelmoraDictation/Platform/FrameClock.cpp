/*
 * Derives chunk start times from one anchor time plus a running frame total, shifting the anchor
 * when arrivals lag too far.
 */
#include "FrameClock.h"

#include <algorithm>

namespace vrell {

FrameClock::FrameClock(double sampleRate, double toleratedLag)
    : m_sampleRate(sampleRate)
    , m_toleratedLag(toleratedLag)
{
}

double FrameClock::stamp(std::uint64_t frames, double arrival)
{
    const double duration = double(frames) / m_sampleRate;
    if (!m_anchored) {
        m_anchor = arrival - duration;
        m_anchored = true;
    }
    const double expectedEnd = m_anchor + double(m_frames + frames) / m_sampleRate;
    // With 480-frame chunks at 48000 Hz and no tolerated lag, the limit is 15 ms; early arrivals
    // never re-anchor.
    if (arrival - expectedEnd > std::max(1.5 * duration, m_toleratedLag))
        m_anchor = arrival - double(m_frames + frames) / m_sampleRate;
    const double start = m_anchor + double(m_frames) / m_sampleRate;
    m_frames += frames;
    return start;
}

void FrameClock::skip(std::uint64_t frames)
{
    m_frames += frames;
}

} // namespace vrell
