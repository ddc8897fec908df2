/*
 * Asks the calendar adapter for the events around a moment, drops unusable and repeated ones, and
 * sorts the rest so that the likeliest match comes first. The search checks cancellation, the
 * caller's own condition, opt-in, access and the date before it asks. Once the answer arrives it
 * checks cancellation, condition and access again, because these can change during the wait.
 * Filtering comes before sorting, whose distances need finite start times.
 */
#include "CalendarLinker.h"

#include "CalendarEventSnapshots.h"
#include "CalendarLinkerError.h"
#include "PlainStringOrder.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace vrell {
namespace {

// A request that no longer matters ends in CancelledError, so the caller can drop it without
// showing a failure.
void throwUnlessCurrent(const CancellationToken &token, const std::function<bool()> &isCurrent)
{
    token.throwIfCancelled();
    if (!isCurrent())
        throw CancelledError();
}

// The length in UTF-8 bytes keeps joined fields apart: "a" and "bc" give "1:a2:bc", while "ab" and
// "c" give "2:ab1:c".
QString framed(const QString &field)
{
    return QString::number(field.toUtf8().size()) + QLatin1Char(':') + field;
}

// The same occurrence of the same event in the same calendar.
QString duplicateKey(const CalendarEventSnapshot &event)
{
    return framed(event.calendarID) + framed(event.id) + QLatin1Char(':')
        + CalendarEventSnapshots::dateText(event.startDate);
}

// Touching the window is enough: with near at 1000 the window runs from 100 to 1900, and an event
// that ends at exactly 100 is kept. An event that ends before it starts is refused.
bool isUsable(const CalendarEventSnapshot &event, double windowStart, double windowEnd)
{
    return std::isfinite(event.startDate) && std::isfinite(event.endDate) && event.endDate >= event.startDate
        && event.endDate >= windowStart && event.startDate <= windowEnd;
}

} // namespace

CalendarLinker::CalendarLinker(std::shared_ptr<MeetingCalendarAdapter> adapter)
    : m_adapter(std::move(adapter))
{
}

QCoro::Task<QList<CalendarEventSnapshot>> CalendarLinker::candidates(double near, bool optedIn,
                                                                     std::function<bool()> isCurrent,
                                                                     CancellationToken token) const
{
    // The frame keeps the adapter, never the linker: its owner may go while
    // the store is asked.
    const std::shared_ptr<MeetingCalendarAdapter> adapter = m_adapter;
    throwUnlessCurrent(token, isCurrent);
    if (!optedIn)
        throw CalendarLinkerError(CalendarLinkerError::Kind::optInRequired);
    if (!adapter->hasFullAccess())
        throw CalendarLinkerError(CalendarLinkerError::Kind::permissionRequired);
    if (!std::isfinite(near))
        throw CalendarLinkerError(CalendarLinkerError::Kind::invalidDate);

    const double windowStart = near - windowSeconds;
    const double windowEnd = near + windowSeconds;
    auto query = adapter->events(windowStart, windowEnd, token);
    const QList<CalendarEventSnapshot> events = co_await query;
    throwUnlessCurrent(token, isCurrent);
    if (!adapter->hasFullAccess())
        throw CalendarLinkerError(CalendarLinkerError::Kind::permissionRequired);

    QList<CalendarEventSnapshot> kept;
    QSet<QString> seen;
    for (const CalendarEventSnapshot &event : events) {
        if (!isUsable(event, windowStart, windowEnd))
            continue;
        const QString key = duplicateKey(event);
        // The first copy in the adapter's order is the one kept.
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept.append(event);
    }
    co_return arranged(kept, near);
}

QList<CalendarEventSnapshot> CalendarLinker::arranged(const QList<CalendarEventSnapshot> &events, double near)
{
    QList<CalendarEventSnapshot> sorted = events;
    const auto isRunning = [near](const CalendarEventSnapshot &event) {
        return event.startDate <= near && event.endDate >= near;
    };
    // With near at 1000, an event running from 400 to 1100 comes before one that starts at 1010.
    // Starts at 990 and 1010 are equally far away, so the earlier one wins. Title, calendar and id
    // settle what is left, so that the order depends on the events and not on how the store listed
    // them.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const CalendarEventSnapshot &a, const CalendarEventSnapshot &b) {
        if (isRunning(a) != isRunning(b))
            return isRunning(a);
        const double distanceA = std::abs(a.startDate - near);
        const double distanceB = std::abs(b.startDate - near);
        if (distanceA != distanceB)
            return distanceA < distanceB;
        if (a.startDate != b.startDate)
            return a.startDate < b.startDate;
        if (const int title = PlainStringOrder::compare(a.title, b.title))
            return title < 0;
        if (const int calendar = PlainStringOrder::compare(a.calendarID, b.calendarID))
            return calendar < 0;
        return PlainStringOrder::compare(a.id, b.id) < 0;
    });
    return sorted;
}

} // namespace vrell
