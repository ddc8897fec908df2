/*
 * Keeps a simulated uptime in seconds and a map of delayed work, which `advance` runs
 * synchronously in order of due time. The handle that `after` returns cancels its entry when
 * destroyed, so a caller must keep it for the work to run, and the timers must outlive it.
 */
#pragma once

#include "MeetingCoach/MeetingCoachTimers.h"

#include <algorithm>
#include <functional>
#include <map>

namespace vrell::testing {

// Delayed work that runs only when the test moves the clock.
class ManualCoachTimers final : public MeetingCoachTimers {
public:
    double uptime() const override { return m_now; }

    std::unique_ptr<Pending> after(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        const int id = m_nextID++;
        m_work.emplace(id, Entry{m_now + delay.count() / 1000.0, std::move(work)});
        return std::make_unique<Handle>(this, id);
    }

    void advance(double seconds)
    {
        const double target = m_now + seconds;
        for (;;) {
            auto next = std::min_element(m_work.begin(), m_work.end(),
                                         [](const auto &a, const auto &b) { return a.second.due < b.second.due; });
            // The tolerance absorbs rounding when fractional seconds add up, so work due exactly
            // at the target still runs.
            if (next == m_work.end() || next->second.due > target + 1e-9)
                break;
            m_now = std::max(m_now, next->second.due);
            // Copied out and erased before the call, so the work may schedule more or drop its own
            // handle; erasing a missing id does nothing.
            const std::function<void()> work = next->second.work;
            m_work.erase(next);
            work();
        }
        m_now = target;
    }

private:
    struct Entry {
        double due;
        std::function<void()> work;
    };
    class Handle final : public Pending {
    public:
        Handle(ManualCoachTimers *timers, int id)
            : m_timers(timers)
            , m_id(id)
        {
        }
        ~Handle() override { m_timers->m_work.erase(m_id); }

    private:
        ManualCoachTimers *m_timers;
        int m_id;
    };

    double m_now = 1000;
    int m_nextID = 0;
    std::map<int, Entry> m_work;
};

} // namespace vrell::testing
