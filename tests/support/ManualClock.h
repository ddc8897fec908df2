#pragma once

#include "Clock.h"

namespace vrell::testing {

// A clock that moves only when a test advances it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC))
        : m_now(std::move(start))
    {
    }

    QDateTime now() const override { return m_now; }
    MonotonicTime monotonicNow() const override { return m_monotonic; }

    void advance(std::chrono::milliseconds step)
    {
        m_now = m_now.addMSecs(step.count());
        m_monotonic += step;
    }

private:
    QDateTime m_now;
    MonotonicTime m_monotonic{};
};

} // namespace vrell::testing
