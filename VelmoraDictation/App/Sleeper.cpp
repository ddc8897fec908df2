/*
 * Hands the timed wait straight to sleepFor(), passing the token along.
 */
#include "Sleeper.h"

#include "CancellableWait.h"

namespace vrell {

QCoro::Task<void> EventLoopSleeper::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    return sleepFor(duration, std::move(token));
}

} // namespace vrell
