/*
 * Supplies steady time in seconds and single-shot Qt timers. The returned object owns the pending
 * call, so a caller must keep it for as long as the call is wanted.
 */
#include "NarrationClock.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace vrell {

namespace {

class EventLoopTimer final : public NarrationTimer {
public:
    EventLoopTimer(double seconds, std::function<void()> work)
        : m_timer(new QTimer)
    {
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, std::move(work));
        // Rounded to whole milliseconds: 0.2506 s becomes 251 ms. A negative delay becomes 0 and
        // fires once the event loop runs again.
        m_timer->start(std::chrono::milliseconds(std::llround(std::max(seconds, 0.0) * 1000)));
    }
    // The work often ends its own timer; the QTimer goes once its signal has
    // returned.
    ~EventLoopTimer() override
    {
        m_timer->stop();
        // Deletion is deferred, so the connection is cut now; the work cannot start while the
        // QTimer still exists.
        QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
        m_timer->deleteLater();
    }
    EventLoopTimer(const EventLoopTimer &) = delete;
    EventLoopTimer &operator=(const EventLoopTimer &) = delete;

private:
    QTimer *m_timer;
};

} // namespace

double MonotonicNarrationClock::now() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<NarrationTimer> MonotonicNarrationClock::after(double seconds, std::function<void()> work)
{
    return std::make_unique<EventLoopTimer>(seconds, std::move(work));
}

} // namespace vrell
