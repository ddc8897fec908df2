#pragma once

#include "ManualClock.h"
#include "UI/Indicator/IndicatorTimers.h"

#include <QPointer>
#include <list>
#include <memory>

namespace vrell::testing {

// Test double of the indicator's timers: work runs only when the test
// advances the manual clock past its due time, in due-time order.
class ManualIndicatorTimers final : public IndicatorTimers {
public:
    explicit ManualIndicatorTimers(ManualClock &clock)
        : m_clock(clock)
    {
    }

    void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> work) override;
    std::unique_ptr<Repeating> every(std::chrono::milliseconds interval, QObject *context,
                                     std::function<void()> tick) override;

    // Moves the clock forward, running everything that falls due on the way.
    void advance(std::chrono::milliseconds step);
    int repeatingCount() const;

private:
    struct Entry {
        Clock::MonotonicTime due;
        std::chrono::milliseconds interval; // zero for one-shot work
        QPointer<QObject> context;
        std::function<void()> work;
        std::shared_ptr<bool> alive;
    };

    ManualClock &m_clock;
    std::list<Entry> m_entries;
};

} // namespace vrell::testing
