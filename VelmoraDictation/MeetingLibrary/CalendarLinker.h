#pragma once

#include "CancellationToken.h"
#include "MeetingCalendarAdapter.h"

#include <functional>
#include <memory>

namespace vrell {

// Finds the calendar events around a meeting's start so that the user can
// link the meeting to one: the events within a quarter of an hour of the
// start, each occurrence once, best candidate first. Main thread only.
class CalendarLinker {
public:
    static constexpr double windowSeconds = 900;

    explicit CalendarLinker(std::shared_ptr<MeetingCalendarAdapter> adapter);

    // `isCurrent` tells whether the request that asked still matters.
    // Throws CalendarLinkerError, CancelledError or what the adapter throws.
    QCoro::Task<QList<CalendarEventSnapshot>> candidates(double near, bool optedIn, std::function<bool()> isCurrent,
                                                         CancellationToken token = {}) const;

    // The kept events in the order the user sees them.
    static QList<CalendarEventSnapshot> arranged(const QList<CalendarEventSnapshot> &events, double near);

private:
    std::shared_ptr<MeetingCalendarAdapter> m_adapter;
};

} // namespace vrell
