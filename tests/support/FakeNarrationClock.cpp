/*
 * Simulates timers on a clock that the test moves by hand. after() stores a shared entry and
 * returns a timer whose destruction marks that entry done, which cancels it. advance() walks the
 * live entries in order of due time, setting the clock to each one before running its work.
 */
#include "FakeNarrationClock.h"

#include <QCoreApplication>
#include <algorithm>

namespace vrell::testing {

namespace {

class FakeTimer final : public NarrationTimer {
public:
    explicit FakeTimer(std::weak_ptr<bool> done)
        : m_done(std::move(done))
    {
    }
    ~FakeTimer() override
    {
        // A fired entry may already be erased from the list, and then there is nothing left to
        // mark.
        if (const auto done = m_done.lock())
            *done = true;
    }
    FakeTimer(const FakeTimer &) = delete;
    FakeTimer &operator=(const FakeTimer &) = delete;

private:
    std::weak_ptr<bool> m_done;
};

} // namespace

std::unique_ptr<NarrationTimer> FakeNarrationClock::after(double seconds, std::function<void()> work)
{
    // A negative delay counts as zero, so no entry is due before the present.
    auto entry = std::make_shared<Entry>(Entry{m_now + std::max(seconds, 0.0), std::move(work), false});
    m_entries.push_back(entry);
    // The timer marks its entry done through an alias of the entry's flag.
    return std::make_unique<FakeTimer>(std::shared_ptr<bool>(entry, &entry->done));
}

void FakeNarrationClock::settle()
{
    // Several rounds let queued work that queues more work finish too, while the fixed number
    // keeps endless posting from hanging the test.
    for (int round = 0; round < 8; ++round)
        QCoreApplication::processEvents();
}

void FakeNarrationClock::advance(double seconds)
{
    const double target = m_now + seconds;
    for (;;) {
        settle();
        std::erase_if(m_entries, [](const auto &entry) { return entry->done; });
        // Searched afresh each round, because work may add or cancel timers. From 1000 with timers
        // due at 1002 and 1005, advance(3) fires the first at 1002 and stops at 1003 with the
        // second pending. Equal due times fire in the order they were added.
        const auto next = std::min_element(m_entries.begin(), m_entries.end(),
                                           [](const auto &a, const auto &b) { return a->due < b->due; });
        if (next == m_entries.end() || (*next)->due > target)
            break;
        const std::shared_ptr<Entry> entry = *next;
        m_now = std::max(m_now, entry->due);
        // Marked before the work runs, so that pendingTimers() called from it no longer counts
        // this entry.
        entry->done = true;
        entry->work();
    }
    m_now = target;
    settle();
}

int FakeNarrationClock::pendingTimers() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const auto &entry) { return !entry->done; }));
}

} // namespace vrell::testing
