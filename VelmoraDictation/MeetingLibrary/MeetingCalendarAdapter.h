#pragma once

#include "CancellationToken.h"
#include "Meetings/MeetingModels.h"

#include <QList>
#include <qcoro/qcorotask.h>

namespace vrell {

// The calendar store as calendar linking reads it. Called and resumed on the
// main thread.
class MeetingCalendarAdapter {
public:
    virtual ~MeetingCalendarAdapter() = default;

    // Whether the user's events may be read at all.
    virtual bool hasFullAccess() = 0;
    // The events overlapping the span (seconds since the reference date), in
    // the store's order, cancelled events left out. Throws
    // CalendarLinkerError (permissionRequired) or CancelledError; the store's
    // request stops when `token` is cancelled.
    virtual QCoro::Task<QList<CalendarEventSnapshot>> events(double start, double end, CancellationToken token) = 0;
};

} // namespace vrell
