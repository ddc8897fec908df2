#pragma once

#include "Osmet/NarrationClock.h"

#include <list>
#include <memory>

namespace vrell::testing {

// Test double of the narration clock: time moves only when the test advances
// it, and timers fire in time order on the way, with the event loop's queued
// work run between them.
class FakeNarrationClock final : public NarrationClock {
public:
    explicit FakeNarrationClock(double start = 1000)
        : m_now(start)
    {
    }

    double now() const override { return m_now; }
    std::unique_ptr<NarrationTimer> after(double seconds, std::function<void()> work) override;

    void advance(double seconds);
    // Runs the event loop's queued work without moving time.
    static void settle();
    int pendingTimers() const;

private:
    struct Entry {
        double due = 0;
        std::function<void()> work;
        bool done = false;
    };
    double m_now;
    std::list<std::shared_ptr<Entry>> m_entries;
};

} // namespace vrell::testing
