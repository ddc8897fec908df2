#include "MeetingLevelScorer.h"

#include <algorithm>
#include <cmath>

namespace vrell::MeetingLevelScorer {

float probability(const std::vector<float> &samples)
{
    if (samples.empty())
        return 0;
    double sumOfSquares = 0;
    for (float sample : samples)
        sumOfSquares += double(sample) * double(sample);
    const double rms = std::sqrt(sumOfSquares / double(samples.size()));
    // NaN fails the comparison, so a NaN sample gives silence too.
    if (rms > 0.001 && std::isfinite(rms))
        return float(std::min((rms - 0.001) / 0.004, 1.0));
    return 0;
}

} // namespace vrell::MeetingLevelScorer
