#pragma once

#include <vector>

namespace vrell {

// Voice activity from signal level alone, for when no neural detector is
// ready: an rms of 0.001 or less is silence, 0.005 or more is speech, and
// the range between maps linearly onto 0...1.
namespace MeetingLevelScorer {

float probability(const std::vector<float> &samples);

} // namespace MeetingLevelScorer
} // namespace vrell
