/*
 * Reads the steady clock as seconds and runs delayed work from a one-shot QTimer that lives inside
 * the handle given to the caller, so dropping the handle destroys the timer before it can fire.
 */
#include "MeetingCoachTimers.h"

#include <QTimer>

namespace vrell {

namespace {

class QtPending final : public MeetingCoachTimers::Pending {
public:
    QtPending(std::chrono::milliseconds delay, std::function<void()> work)
    {
        // A QTimer repeats by default, which would run the work again after each further delay.
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(work));
        m_timer.start(delay);
    }

private:
    QTimer m_timer;
};

} // namespace

double QtMeetingCoachTimers::uptime() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<MeetingCoachTimers::Pending> QtMeetingCoachTimers::after(std::chrono::milliseconds delay,
                                                                         std::function<void()> work)
{
    return std::make_unique<QtPending>(delay, std::move(work));
}

} // namespace vrell
