#pragma once

#include "CalendarStoreQueue.h"
#include "MeetingCalendarAdapter.h"

#include <memory>

namespace vrell {

// Calendar linking on the desktop's calendar store: the query runs on the
// store's worker and stops there too when the caller is cancelled.
class DesktopMeetingCalendarAdapter final : public MeetingCalendarAdapter {
public:
    explicit DesktopMeetingCalendarAdapter(std::shared_ptr<CalendarStoreQueue> queue);

    bool hasFullAccess() override;
    QCoro::Task<QList<CalendarEventSnapshot>> events(double start, double end, CancellationToken token) override;

private:
    std::shared_ptr<CalendarStoreQueue> m_queue;
};

} // namespace vrell
