#pragma once

#include <functional>
#include <memory>

namespace vrell {

// A pending call on a narration clock; destroying it cancels the call.
class NarrationTimer {
public:
    virtual ~NarrationTimer() = default;
};

// The host clock of a narration and its timers. The bridge calls it
// "mach_absolute_seconds"; here it is CLOCK_MONOTONIC in seconds, the clock
// the recorder stamps its buffers with. Main thread only.
class NarrationClock {
public:
    virtual ~NarrationClock() = default;

    virtual double now() const = 0;
    // Calls `work` on the main thread once `seconds` have passed, unless the
    // returned timer is destroyed first.
    virtual std::unique_ptr<NarrationTimer> after(double seconds, std::function<void()> work) = 0;
};

// CLOCK_MONOTONIC (the steady clock) with the event loop's timers.
class MonotonicNarrationClock final : public NarrationClock {
public:
    double now() const override;
    std::unique_ptr<NarrationTimer> after(double seconds, std::function<void()> work) override;
};

} // namespace vrell
