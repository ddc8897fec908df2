#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

namespace vrell {

// The coach's clock and delayed work, injected so that its spacing and
// time-outs are tested on a manual clock.
class MeetingCoachTimers {
public:
    // Delayed work; destroying it cancels the work if it has not run yet.
    class Pending {
    public:
        virtual ~Pending() = default;
    };

    virtual ~MeetingCoachTimers() = default;
    // Seconds on a monotonic clock that never goes back.
    virtual double uptime() const = 0;
    // Runs `work` once on the main thread after `delay`.
    virtual std::unique_ptr<Pending> after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// The steady clock and Qt timers on the main event loop.
class QtMeetingCoachTimers final : public MeetingCoachTimers {
public:
    double uptime() const override;
    std::unique_ptr<Pending> after(std::chrono::milliseconds delay, std::function<void()> work) override;
};

} // namespace vrell
