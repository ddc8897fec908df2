#pragma once

#include "CancellationToken.h"

#include <chrono>
#include <qcoro/qcorotask.h>

namespace vrell {

// Where the controller's timed waits come from, so tests move time by hand.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Waits `duration`; throws CancelledError once `token` is cancelled.
    virtual QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancellationToken token) = 0;
};

// Waits on the event loop's timers.
class EventLoopSleeper final : public Sleeper {
public:
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancellationToken token) override;
};

} // namespace vrell
