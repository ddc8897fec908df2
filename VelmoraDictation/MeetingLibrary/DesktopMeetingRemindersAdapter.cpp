/*
 * Lists the writable task lists, looks up reminders by marker and creates reminders, each as a job
 * on the calendar store's worker whose future the coroutine awaits. Every job runs inside one
 * translator that turns the store's errors into the write-back's own. Access is checked before a
 * job is queued, and the lookup checks it again afterwards. Only the lookup takes a cancellation
 * token; listing and creating wait for their job to end.
 */
#include "DesktopMeetingRemindersAdapter.h"

#include "CancellableWait.h"
#include "PlainStringOrder.h"
#include "RemindersWriteBackError.h"

namespace vrell {
namespace {

using Kind = RemindersWriteBackError::Kind;

void requireAccess(const CalendarStoreQueue &queue)
{
    if (!queue.isReachable())
        throw RemindersWriteBackError(Kind::permissionRequired);
}

// What a failure of the store means beyond its own text.
enum class StoreFailure { ownText, lookupFailed };

// The store's refusals in the write-back's words.
template <typename Call> auto translated(Call call, StoreFailure failure)
{
    // This runs on the worker, inside the job, so the future already carries the translated error.
    try {
        return call();
    } catch (const CalendarStoreError &error) {
        switch (error.kind()) {
        case CalendarStoreError::Kind::unreachable:
            throw RemindersWriteBackError(Kind::permissionRequired);
        case CalendarStoreError::Kind::listUnavailable:
            throw RemindersWriteBackError(Kind::listUnavailable);
        case CalendarStoreError::Kind::failed:
            // Only a lookup has a kind of its own for this; listing and creating pass the store's
            // error on with its text.
            if (failure == StoreFailure::lookupFailed)
                throw RemindersWriteBackError(Kind::lookupFailed);
            throw;
        }
        throw;
    }
}

} // namespace

DesktopMeetingRemindersAdapter::DesktopMeetingRemindersAdapter(std::shared_ptr<CalendarStoreQueue> queue)
    : m_queue(std::move(queue))
{
}

bool DesktopMeetingRemindersAdapter::hasFullAccess()
{
    return m_queue->isReachable();
}

QCoro::Task<QList<MeetingReminderList>> DesktopMeetingRemindersAdapter::writableLists()
{
    // Held in the coroutine's frame, so the queue outlasts the wait even if the adapter does not.
    const std::shared_ptr<CalendarStoreQueue> queue = m_queue;
    requireAccess(*queue);
    const QFuture<QList<MeetingReminderList>> listing = queue->run([](CalendarStore &store) {
        return translated(
            [&] {
                QList<MeetingReminderList> lists;
                for (const CalendarStoreTaskList &list : store.writableTaskLists())
                    lists.append({list.id, list.title, list.sourceTitle});
                return lists;
            },
            StoreFailure::ownText);
    });
    QList<MeetingReminderList> lists = co_await listing;
    co_return lists;
}

QCoro::Task<QHash<QString, QString>> DesktopMeetingRemindersAdapter::existingReminders(QSet<QString> markers,
                                                                                       CancellationToken token)
{
    const std::shared_ptr<CalendarStoreQueue> queue = m_queue;
    requireAccess(*queue);
    token.throwIfCancelled();
    // Access and cancellation are tested first, so even an empty set fails without access; with
    // access it costs no trip to the worker.
    if (markers.isEmpty())
        co_return {};
    // The job owns copies of the markers and the token, because it runs on another thread and must
    // not depend on this coroutine's frame.
    const QFuture<QList<QPair<QString, QString>>> lookup = queue->run([markers, token](CalendarStore &store) {
        return translated([&] { return store.tasksLinkedTo(markers, token); }, StoreFailure::lookupFailed);
    });
    auto wait = awaitFuture(lookup, token);
    const QList<QPair<QString, QString>> found = co_await wait;
    token.throwIfCancelled();
    requireAccess(*queue);
    // Several copies of one marker always give the same one, whatever order
    // the store listed them in.
    QHash<QString, QString> existing;
    for (const auto &[marker, reminderID] : found) {
        const auto known = existing.constFind(marker);
        // If one marker comes with "r7" and then "r2", "r2" replaces it; in the other order "r2"
        // stays.
        if (known == existing.constEnd() || PlainStringOrder::compare(reminderID, *known) < 0)
            existing.insert(marker, reminderID);
    }
    co_return existing;
}

QCoro::Task<QString> DesktopMeetingRemindersAdapter::createReminder(QString title, QString notes, QString marker,
                                                                    QString listID)
{
    const std::shared_ptr<CalendarStoreQueue> queue = m_queue;
    requireAccess(*queue);
    // No token is passed: a write, once queued, is waited for, so the caller learns the id of the
    // task that was created.
    const QFuture<QString> creation = queue->run([title, notes, marker, listID](CalendarStore &store) {
        return translated([&] { return store.createTask(listID, title, notes, marker); }, StoreFailure::ownText);
    });
    QString reminderID = co_await creation;
    co_return reminderID;
}

} // namespace vrell
