/*
 * Runs one-shot and repeating work against a manual clock, on the calling thread. `after` and
 * `every` append entries with a due time; `advance` drops dead entries, picks the earliest, moves
 * the clock to it and runs it, until none falls due within the step. A repeating handle and its
 * entry share a flag: destroying the handle clears it, and the entry goes on the next pass.
 */
#include "ManualIndicatorTimers.h"

#include <algorithm>

namespace vrell::testing {
namespace {

class ManualRepeating final : public IndicatorTimers::Repeating {
public:
    explicit ManualRepeating(std::shared_ptr<bool> alive)
        : m_alive(std::move(alive))
    {
    }
    ~ManualRepeating() override { *m_alive = false; }

private:
    std::shared_ptr<bool> m_alive;
};

} // namespace

void ManualIndicatorTimers::after(std::chrono::milliseconds delay, QObject *context, std::function<void()> work)
{
    m_entries.push_back({m_clock.monotonicNow() + delay, std::chrono::milliseconds(0), context, std::move(work),
                         std::make_shared<bool>(true)});
}

std::unique_ptr<IndicatorTimers::Repeating> ManualIndicatorTimers::every(std::chrono::milliseconds interval,
                                                                         QObject *context, std::function<void()> tick)
{
    auto alive = std::make_shared<bool>(true);
    m_entries.push_back({m_clock.monotonicNow() + interval, interval, context, std::move(tick), alive});
    return std::make_unique<ManualRepeating>(alive);
}

int ManualIndicatorTimers::repeatingCount() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [](const Entry &entry) { return entry.interval.count() > 0 && *entry.alive; }));
}

void ManualIndicatorTimers::advance(std::chrono::milliseconds step)
{
    const Clock::MonotonicTime end = m_clock.monotonicNow() + step;
    for (;;) {
        // Swept before each pick, as the work just run may have destroyed a handle or a context
        // object.
        std::erase_if(m_entries, [](const Entry &entry) { return !*entry.alive || !entry.context; });
        auto next = std::min_element(m_entries.begin(), m_entries.end(),
                                     [](const Entry &a, const Entry &b) { return a.due < b.due; });
        if (next == m_entries.end() || next->due > end)
            break;
        m_clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(next->due - m_clock.monotonicNow()));
        std::function<void()> work = next->work;
        // The next tick counts from the due time, not from the end of the step: with a 100 ms
        // interval, advancing 250 ms ticks at 100 and 200 and leaves 300 due.
        if (next->interval.count() > 0)
            next->due += next->interval;
        else
            *next->alive = false;
        work();
    }
    m_clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(end - m_clock.monotonicNow()));
}

} // namespace vrell::testing
