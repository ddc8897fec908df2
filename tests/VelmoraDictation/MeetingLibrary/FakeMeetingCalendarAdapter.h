#pragma once

#include "MeetingLibrary/MeetingCalendarAdapter.h"

#include <functional>

namespace vrell::testing {

// Test double: a calendar store in memory that hands back the events it was
// given, in that order, and lets a test act while the query runs.
class FakeMeetingCalendarAdapter final : public MeetingCalendarAdapter {
public:
    bool access = true;
    QList<CalendarEventSnapshot> storedEvents;
    std::function<void()> duringQuery;
    int queries = 0;
    double askedStart = 0;
    double askedEnd = 0;

    bool hasFullAccess() override { return access; }

    QCoro::Task<QList<CalendarEventSnapshot>> events(double start, double end, CancellationToken) override
    {
        ++queries;
        askedStart = start;
        askedEnd = end;
        if (duringQuery)
            duringQuery();
        co_return storedEvents;
    }
};

inline CalendarEventSnapshot calendarEvent(const QString &id, double start, double end,
                                           const QString &title = QStringLiteral("Sync"),
                                           const QString &calendarID = QStringLiteral("work"))
{
    CalendarEventSnapshot event;
    event.id = id;
    event.calendarID = calendarID;
    event.title = title;
    event.startDate = start;
    event.endDate = end;
    return event;
}

} // namespace vrell::testing
