/*
 * Gives monotonic times as whole nanoseconds, either read now or converted from seconds.
 */
#include "CapturedAudio.h"

#include <chrono>
#include <cmath>

namespace vrell {

HostTime hostTimeNow()
{
    return HostTime(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

HostTime hostTimeFromSeconds(double monotonicSeconds)
{
    if (!std::isfinite(monotonicSeconds) || monotonicSeconds <= 0)
        return 0;
    // Rounds to the nearest nanosecond instead of truncating: 1.5 becomes 1500000000.
    return HostTime(std::llround(monotonicSeconds * 1e9));
}

} // namespace vrell
