/*
 * Checks the two desktop adapters against an in-memory store, without a bus or a service. Each
 * test sets up the fake through Adapters, calls an adapter, and then reads back from the fake what
 * reached it. Calls travel through CalendarStoreQueue to a worker thread, so the tests wait for
 * the fake's flags instead of reading them straight away. Besides the results, they pin how store
 * errors and cancellation are passed on.
 */
#include "ErrorKindOf.h"
#include "FakeCalendarStore.h"
#include "MeetingLibrary/CalendarLinkerError.h"
#include "MeetingLibrary/CalendarStoreQueue.h"
#include "MeetingLibrary/DesktopMeetingCalendarAdapter.h"
#include "MeetingLibrary/DesktopMeetingRemindersAdapter.h"
#include "MeetingLibrary/RemindersWriteBackError.h"
#include "RunBlocking.h"
#include "WaitForEvent.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace vrell;
using vrell::testing::FakeCalendarStore;

namespace {

// The order of the members is part of the setup: the raw pointer must be taken before the queue
// takes ownership, and the adapters need the finished queue. Afterwards "owned" is null, and the
// fake lives as long as the queue.
struct Adapters {
    // The queue owns the store; the test keeps a way to it.
    std::unique_ptr<FakeCalendarStore> owned = std::make_unique<FakeCalendarStore>();
    FakeCalendarStore *store = owned.get();
    std::shared_ptr<CalendarStoreQueue> queue = std::make_shared<CalendarStoreQueue>(std::move(owned));
    DesktopMeetingCalendarAdapter calendar{queue};
    DesktopMeetingRemindersAdapter reminders{queue};
};

// The times 100 to 200 lie inside the 0 to 1000 that the tests ask for, so the cancelled flag
// alone decides whether an event is kept.
CalendarStoreEvent storeEvent(const QString &eventID, bool cancelled)
{
    CalendarStoreEvent event;
    event.calendarID = QStringLiteral("work");
    event.eventID = eventID;
    event.title = eventID;
    event.start = 100;
    event.end = 200;
    event.cancelled = cancelled;
    return event;
}

} // namespace

TEST(CalendarLinkerStoreAdapter, ReadsOnTheStoresWorkerAndLeavesCancelledEventsOut)
{
    Adapters adapters;
    adapters.store->storedEvents = {storeEvent("kept", false), storeEvent("called-off", true)};
    const QList<CalendarEventSnapshot> events = runBlocking(adapters.calendar.events(0, 1000, {}));
    ASSERT_EQ(events.size(), 1);
    // Built from calendar "work", event "kept" and start 100, in the form that the service test
    // expects as well.
    EXPECT_EQ(events[0].id, "work:kept:100.0");
    // The fake notes the thread it was called on. A different one from the application's shows
    // that a slow store would not block the main thread.
    EXPECT_NE(adapters.store->lastThread.load(), QCoreApplication::instance()->thread());
}

// Covers both moments at which the store can be missing, before the query and in the middle of it.
// The caller sees the same error kind for both.
TEST(CalendarLinkerStoreAdapter, AStoreThatCannotBeReachedMeansAccessIsRequired)
{
    Adapters before;
    before.store->reachable = false;
    EXPECT_FALSE(before.calendar.hasFullAccess());
    EXPECT_EQ(
        vrell::testing::errorKindOf<CalendarLinkerError>([&] { runBlocking(before.calendar.events(0, 1000, {})); }),
        CalendarLinkerError::Kind::permissionRequired);
    // Still null, so the adapter gave up on the reachability check and no query was sent.
    EXPECT_EQ(before.store->lastThread.load(), nullptr) << "the store is not asked";

    // Here the check succeeds and the query itself throws, so the adapter has to translate the
    // store's error.
    Adapters during;
    during.store->nextFailure = CalendarStoreError(CalendarStoreError::Kind::unreachable, "gone");
    EXPECT_EQ(
        vrell::testing::errorKindOf<CalendarLinkerError>([&] { runBlocking(during.calendar.events(0, 1000, {})); }),
        CalendarLinkerError::Kind::permissionRequired);
}

TEST(CalendarLinkerStoreAdapter, ACancelledQueryIsCancelledInTheStoreToo)
{
    Adapters adapters;
    adapters.store->holdUntilCancelled = true;
    CancellationToken token;
    // A QCoro task starts running when it is created, so the query is under way before anything
    // awaits it.
    auto query = adapters.calendar.events(0, 1000, token);
    // Cancelling before the store holds the query could end it on the way there, and the store's
    // own handling would go untested.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return adapters.store->holding.load(); }));
    token.cancel();
    EXPECT_THROW(runBlocking(query), CancelledError);
    // The caller's error and the worker's flag are set on different threads, so the flag may
    // follow a little later.
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return adapters.store->sawCancellation.load(); }));
}

TEST(RemindersWriteBackStoreAdapter, ListsTasksListsAndFindsTheSmallestIdOfEachMarker)
{
    Adapters adapters;
    adapters.store->taskLists = {{"tasks", "Follow-ups", "On This Computer"}};
    EXPECT_EQ(runBlocking(adapters.reminders.writableLists()),
              (QList<MeetingReminderList>{{"tasks", "Follow-ups", "On This Computer"}}));

    // For marker-1 the smallest ID, "a", is neither first nor last, so keeping the first or the
    // last match would both fail.
    adapters.store->linkedTasks = {{"marker-1", "b"}, {"marker-1", "a"}, {"marker-2", "z"}, {"marker-1", "c"}};
    const QHash<QString, QString> found = runBlocking(
        adapters.reminders.existingReminders({"marker-1", "marker-2"}, {}));
    EXPECT_EQ(found, (QHash<QString, QString>{{"marker-1", "a"}, {"marker-2", "z"}}));

    // No markers give an empty result even though the store still holds linked tasks.
    EXPECT_TRUE(runBlocking(adapters.reminders.existingReminders({}, {})).isEmpty());
}

// The spaces around the title must arrive unchanged: the adapter passes text on and does not trim
// it.
TEST(RemindersWriteBackStoreAdapter, WritesATaskWithTheTitleNotesAndMarker)
{
    Adapters adapters;
    EXPECT_EQ(runBlocking(adapters.reminders.createReminder("  Title ", "Notes", "marker", "tasks")), "task-1");
    ASSERT_EQ(adapters.store->createdTasks.size(), 1);
    const FakeCalendarStore::CreatedTask &task = adapters.store->createdTasks[0];
    EXPECT_EQ(task.listID, "tasks");
    EXPECT_EQ(task.summary, "  Title ");
    EXPECT_EQ(task.description, "Notes");
    EXPECT_EQ(task.link, "marker");
}

TEST(RemindersWriteBackStoreAdapter, StoreFailuresAreToldInTheWriteBacksWords)
{
    using Kind = RemindersWriteBackError::Kind;
    using StoreKind = CalendarStoreError::Kind;
    // "lookup" selects which of the two calls is made. An empty "expected" means that the store's
    // own error must come through untranslated.
    struct Case {
        const char *name;
        StoreKind failure;
        bool lookup;
        std::optional<Kind> expected;
    };
    const Case cases[] = {
        {"lookup, service gone", StoreKind::unreachable, true, Kind::permissionRequired},
        {"lookup, store failure", StoreKind::failed, true, Kind::lookupFailed},
        {"create, list gone", StoreKind::listUnavailable, false, Kind::listUnavailable},
        {"create, service gone", StoreKind::unreachable, false, Kind::permissionRequired},
        {"create, store failure keeps the store's text", StoreKind::failed, false, std::nullopt},
    };
    for (const Case &c : cases) {
        // New adapters for each case, so that no failure or state is carried over from the one
        // before.
        Adapters adapters;
        adapters.store->nextFailure = CalendarStoreError(c.failure, "The disk is full.");
        std::optional<QString> text;
        const auto kind = vrell::testing::errorKindOf<RemindersWriteBackError>([&] {
            // errorKindOf catches just the write-back's error type. The store's error is caught
            // inside the call, which keeps its text for the check below and makes the kind come
            // out empty.
            try {
                if (c.lookup)
                    runBlocking(adapters.reminders.existingReminders({"marker"}, {}));
                else
                    runBlocking(adapters.reminders.createReminder("Title", "Notes", "marker", "tasks"));
            } catch (const CalendarStoreError &error) {
                text = error.message();
            }
        });
        EXPECT_EQ(kind, c.expected) << c.name;
        if (!c.expected) {
            EXPECT_EQ(text, "The disk is full.") << c.name;
        }
    }

    // Listing is checked apart from the table, with a store that is unreachable from the start.
    Adapters unreachable;
    unreachable.store->reachable = false;
    EXPECT_EQ(vrell::testing::errorKindOf<RemindersWriteBackError>(
                  [&] { runBlocking(unreachable.reminders.writableLists()); }),
              Kind::permissionRequired);
}

// The same sequence as for events: the lookup must be held in the store before the token is
// cancelled.
TEST(RemindersWriteBackStoreAdapter, ACancelledLookupIsCancelledInTheStoreToo)
{
    Adapters adapters;
    adapters.store->holdUntilCancelled = true;
    CancellationToken token;
    auto lookup = adapters.reminders.existingReminders({"marker"}, token);
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return adapters.store->holding.load(); }));
    token.cancel();
    EXPECT_THROW(runBlocking(lookup), CancelledError);
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return adapters.store->sawCancellation.load(); }));
}
