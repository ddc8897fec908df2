/*
 * Reads a span of events from the calendar store on the queue's worker and hands them back as
 * snapshots to the waiting coroutine. Whether the store can be reached is tested before queuing,
 * again on the worker and once more after the wait, since it can change between these points; each
 * time the answer no becomes permissionRequired. The same token goes to the store's query and to
 * the wait.
 */
#include "DesktopMeetingCalendarAdapter.h"

#include "CalendarEventSnapshots.h"
#include "CalendarLinkerError.h"
#include "CancellableWait.h"

namespace vrell {
namespace {

using Kind = CalendarLinkerError::Kind;

// Runs on the worker. Store errors other than unreachable pass unchanged and reach the caller
// through the future.
QList<CalendarEventSnapshot> readEvents(CalendarStore &store, double start, double end, const CancellationToken &token)
{
    if (!store.isReachable())
        throw CalendarLinkerError(Kind::permissionRequired);
    QList<CalendarStoreEvent> events;
    try {
        events = store.events(start, end, token);
    } catch (const CalendarStoreError &error) {
        if (error.kind() == CalendarStoreError::Kind::unreachable)
            throw CalendarLinkerError(Kind::permissionRequired);
        throw;
    }
    QList<CalendarEventSnapshot> snapshots;
    for (const CalendarStoreEvent &event : events) {
        if (!event.cancelled)
            snapshots.append(CalendarEventSnapshots::of(event));
    }
    return snapshots;
}

} // namespace

DesktopMeetingCalendarAdapter::DesktopMeetingCalendarAdapter(std::shared_ptr<CalendarStoreQueue> queue)
    : m_queue(std::move(queue))
{
}

bool DesktopMeetingCalendarAdapter::hasFullAccess()
{
    return m_queue->isReachable();
}

QCoro::Task<QList<CalendarEventSnapshot>> DesktopMeetingCalendarAdapter::events(double start, double end,
                                                                                CancellationToken token)
{
    // The coroutine's own share keeps the queue alive if the adapter is destroyed during the wait.
    const std::shared_ptr<CalendarStoreQueue> queue = m_queue;
    if (!queue->isReachable())
        throw CalendarLinkerError(Kind::permissionRequired);
    token.throwIfCancelled();
    const QFuture<QList<CalendarEventSnapshot>> query = queue->run(
        [start, end, token](CalendarStore &store) { return readEvents(store, start, end, token); });
    auto wait = awaitFuture(query, token);
    QList<CalendarEventSnapshot> snapshots = co_await wait;
    token.throwIfCancelled();
    if (!queue->isReachable())
        throw CalendarLinkerError(Kind::permissionRequired);
    co_return snapshots;
}

} // namespace vrell
