#pragma once

#include "Meetings/MeetingTrack.h"

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace vrell {

// The voice-activity detector's running state of each track. A step that
// fails leaves the track's state as it was before the step: a step from a
// fresh state runs on a spare stream, which takes the track's place only
// once it succeeded. `Stream` offers reset() and
// windowProbabilities(samples), which may throw and then changes nothing.
template <typename Stream> class TrackDetectorStates {
public:
    using Loader = std::function<std::unique_ptr<Stream>()>;

    explicit TrackDetectorStates(Loader load)
        : m_load(std::move(load))
    {
    }

    // The window probabilities of the samples, continuing the track's state
    // or, with `fresh` or on the track's first step, starting a new one.
    std::vector<float> step(MeetingTrack track, std::span<const float> samples, bool fresh)
    {
        std::unique_ptr<Stream> &current = m_byTrack[track];
        if (current && !fresh)
            return current->windowProbabilities(samples);
        if (!m_spare)
            m_spare = m_load();
        m_spare->reset();
        std::vector<float> probabilities = m_spare->windowProbabilities(samples);
        std::swap(current, m_spare);
        return probabilities;
    }

private:
    Loader m_load;
    std::map<MeetingTrack, std::unique_ptr<Stream>> m_byTrack;
    std::unique_ptr<Stream> m_spare;
};

} // namespace vrell
