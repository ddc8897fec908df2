#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

namespace vrell {

// The indicator's delayed and repeating work, injected so that its timing
// is tested on a manual clock.
class IndicatorTimers {
public:
    // A running repeating timer; destroying it stops it.
    class Repeating {
    public:
        virtual ~Repeating() = default;
    };

    virtual ~IndicatorTimers() = default;
    // Runs `work` once after `delay` on the main thread, unless `context` is
    // gone by then.
    virtual void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> work) = 0;
    virtual std::unique_ptr<Repeating> every(std::chrono::milliseconds interval, QObject *context,
                                             std::function<void()> tick) = 0;
};

// Qt timers on the main event loop.
class QtIndicatorTimers final : public IndicatorTimers {
public:
    void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> work) override;
    std::unique_ptr<Repeating> every(std::chrono::milliseconds interval, QObject *context,
                                     std::function<void()> tick) override;
};

} // namespace vrell
