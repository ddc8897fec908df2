/*
 * Implements the timer interface on QTimer: after() starts a single shot, and every() hands back
 * an object that owns a running timer.
 */
#include "IndicatorTimers.h"

#include <QTimer>

namespace vrell {
namespace {

class QtRepeating final : public IndicatorTimers::Repeating {
public:
    QtRepeating(std::chrono::milliseconds interval, QObject *context, std::function<void()> tick)
    {
        m_timer.setInterval(interval);
        // With `context` as the receiver, Qt drops the connection once it is destroyed, so `tick`
        // is not called after that.
        QObject::connect(&m_timer, &QTimer::timeout, context, std::move(tick));
        m_timer.start();
    }

private:
    // Held by value, so its destructor ends the ticking.
    QTimer m_timer;
};

} // namespace

void QtIndicatorTimers::after(std::chrono::milliseconds delay, QObject *context, std::function<void()> work)
{
    QTimer::singleShot(delay, context, std::move(work));
}

std::unique_ptr<IndicatorTimers::Repeating> QtIndicatorTimers::every(std::chrono::milliseconds interval,
                                                                     QObject *context, std::function<void()> tick)
{
    return std::make_unique<QtRepeating>(interval, context, std::move(tick));
}

} // namespace vrell
