/*
 * Runs the calendar linker and the reminders write-back against real Evolution Data Server
 * processes on a private session bus. PrivateCalendarService writes source and calendar files,
 * then starts the registry and the calendar factory; DesktopStores builds the objects under test
 * on one shared queue, and runBlocking drives their coroutines. The tests that need those
 * processes skip themselves unless VRELL_PRIVATE_CALENDAR_SESSION is set, and they do so before
 * anything is written. The last test starts no service and checks that access is then refused.
 */
#include "ErrorKindOf.h"
#include "MeetingLibrary/CalendarLinker.h"
#include "MeetingLibrary/CalendarLinkerError.h"
#include "MeetingLibrary/CalendarStoreQueue.h"
#include "MeetingLibrary/DesktopMeetingCalendarAdapter.h"
#include "MeetingLibrary/DesktopMeetingRemindersAdapter.h"
#include "MeetingLibrary/RemindersWriteBack.h"
#include "MeetingLibrary/RemindersWriteBackError.h"
#include "MeetingLibraryFixtures.h"
#include "Permissions/Permissions.h"
#include "Platform/PlatformServices.h"
#include "Platform/PrivacyProbe.h"
#include "ReferenceDate.h"
#include "RunBlocking.h"
#include "WaitForEvent.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using namespace vrell;
using namespace vrell::testing;

namespace {

// The trailing number is part of the bus name. start() waits for exactly this name, so a service
// registered under another number would run into the timeout.
const QString registryName = QStringLiteral("org.gnome.evolution.dataserver.Sources5");
const QString calendarFactoryName = QStringLiteral("org.gnome.evolution.dataserver.Calendar8");
// These IDs double as file names: the source is written to "<id>.source" and the data into a
// folder called after the ID. The adapters report the same string as calendar or list ID, which is
// what the tests compare against.
const QString calendarID = QStringLiteral("vrell-test-calendar");
const QString taskListID = QStringLiteral("vrell-test-tasks");
const QString readOnlyListID = QStringLiteral("vrell-read-only-tasks");

// The meeting started at 10:15 UTC.
const QDateTime meetingStart(QDate(2026, 12, 18), QTime(10, 15), Qt::UTC);

// Seen from 10:15 on 18 December: the design review (10:00 to 11:00) is running. The standup
// repeats daily from 10 December, so its ninth of 30 occurrences falls on the 18th at 10:20. The
// called-off event lies just as close and can drop out only through its status, while lunch at
// 12:00 is out by its time.
const char calendarFile[] = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Velmora Vrell tests//EN
BEGIN:VEVENT
UID:design-review
DTSTAMP:20261201T090000Z
DTSTART:20261218T100000Z
DTEND:20261218T110000Z
SUMMARY:Design review
LOCATION:Room 4
ATTENDEE;CN=Ada Lovelace:mailto:ada@example.com
ATTENDEE:MAILTO:grace%40example.com
END:VEVENT
BEGIN:VEVENT
UID:standup
DTSTAMP:20261201T090000Z
DTSTART:20261210T102000Z
DTEND:20261210T103500Z
RRULE:FREQ=DAILY;COUNT=30
SUMMARY:Standup
END:VEVENT
BEGIN:VEVENT
UID:called-off
DTSTAMP:20261201T090000Z
DTSTART:20261218T101000Z
DTEND:20261218T104000Z
STATUS:CANCELLED
SUMMARY:Called off
END:VEVENT
BEGIN:VEVENT
UID:lunch
DTSTAMP:20261201T090000Z
DTSTART:20261218T120000Z
DTEND:20261218T130000Z
SUMMARY:Lunch
END:VEVENT
END:VCALENDAR
)";

// Four events at the edges of the window of a meeting that started at 10:15:
// two touch it, two miss it by a second.
const char edgeEventsFile[] = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Velmora Vrell tests//EN
BEGIN:VEVENT
UID:ends-at-the-start
DTSTAMP:20261201T090000Z
DTSTART:20261218T093000Z
DTEND:20261218T100000Z
SUMMARY:Ends as the window starts
END:VEVENT
BEGIN:VEVENT
UID:starts-at-the-end
DTSTAMP:20261201T090000Z
DTSTART:20261218T103000Z
DTEND:20261218T110000Z
SUMMARY:Starts as the window ends
END:VEVENT
BEGIN:VEVENT
UID:ends-before
DTSTAMP:20261201T090000Z
DTSTART:20261218T093000Z
DTEND:20261218T095959Z
SUMMARY:Ends a second before
END:VEVENT
BEGIN:VEVENT
UID:starts-after
DTSTAMP:20261201T090000Z
DTSTART:20261218T103001Z
DTEND:20261218T110000Z
SUMMARY:Starts a second after
END:VEVENT
END:VCALENDAR
)";

// What the private calendar service holds besides its defaults.
struct CalendarContent {
    // The field order matters, since the tests fill this struct by position: {calendarFile, true,
    // false} means the default events, a broken task list and no readable ones.
    QByteArray events = calendarFile;
    // A task list whose backend the service does not have: it never opens.
    bool brokenTaskList = false;
    // The task lists that open; without them only the broken one is there.
    bool readableTaskLists = true;
};

// Returns void because the fatal ASSERT macros of GoogleTest compile only in functions that do.
void writeFile(const QString &path, const QByteArray &bytes)
{
    // QFile creates a missing file but not a missing folder, and the session's folders may start
    // out empty.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Asks the bus daemon itself, so the answer does not depend on the service being ready to reply.
bool nameOnBus(const QString &name)
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name);
}

// The calendar service of the private session: a local calendar with a few
// events and a local task list, written where the service keeps them, then
// its source registry and calendar factory.
class PrivateCalendarService {
public:
    // The files come first so that the daemons find them when they start. The registry comes
    // before the factory because the factory looks its sources up there.
    explicit PrivateCalendarService(const CalendarContent &content = {})
    {
        // Both variables must be set by the session. An unset one reads as an empty string, and
        // the paths below would then begin at the root folder.
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        writeFile(config + "/evolution/sources/" + calendarID + ".source",
                  "[Data Source]\nDisplayName=Work\nEnabled=true\nParent=local-stub\n\n"
                  "[Calendar]\nBackendName=local\nSelected=true\n");
        // With readable lists the service gets one it may write and one it may not, so that a test
        // can tell the two apart. Without them the built-in list has to be switched off as well,
        // or one list would still open.
        if (content.readableTaskLists) {
            writeFile(config + "/evolution/sources/" + taskListID + ".source",
                      "[Data Source]\nDisplayName=Meeting follow-ups\nEnabled=true\nParent=local-stub\n\n"
                      "[Task List]\nBackendName=local\nSelected=true\n");
            // A task list kept in a file of its own that the service may only read.
            const QString readOnlyFile = data + "/read-only-tasks.ics";
            // An empty but valid calendar, so that the list itself opens and differs from the
            // other one in its Writable flag.
            writeFile(readOnlyFile,
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velmora Vrell tests//EN\r\nEND:VCALENDAR\r\n");
            writeFile(config + "/evolution/sources/" + readOnlyListID + ".source",
                      "[Data Source]\nDisplayName=Shared\nEnabled=true\nParent=local-stub\n\n"
                      "[Task List]\nBackendName=local\nSelected=true\n\n[Local Backend]\nCustomFile="
                          + QUrl::fromLocalFile(readOnlyFile).toEncoded() + "\nWritable=false\n");
        } else
            // The service's own "Personal" list is there unless switched off.
            writeFile(config + "/evolution/sources/system-task-list.source",
                      "[Data Source]\nDisplayName=Personal\nEnabled=false\nParent=local-stub\n\n"
                      "[Task List]\nBackendName=local\n");
        // The source is enabled, so the registry offers it like the others; the trouble shows when
        // something tries to open it.
        if (content.brokenTaskList)
            writeFile(config + "/evolution/sources/vrell-broken-tasks.source",
                      "[Data Source]\nDisplayName=Broken\nEnabled=true\nParent=local-stub\n\n"
                      "[Task List]\nBackendName=vrell-no-such-backend\nSelected=true\n");
        // The local backend reads calendar.ics from the folder named after the source ID. For
        // tasks just the path is noted here, because the service creates that file itself once a
        // task is stored.
        writeFile(data + "/evolution/calendar/" + calendarID + "/calendar.ics", content.events);
        tasksFile = data + "/evolution/tasks/" + taskListID + "/tasks.ics";

        start(m_registry, "/usr/libexec/evolution-source-registry", registryName);
        start(m_calendars, "/usr/libexec/evolution-calendar-factory", calendarFactoryName);
    }
    // Stops the daemons in the reverse order of their start, so the factory does not lose its
    // registry while it still runs.
    ~PrivateCalendarService()
    {
        for (QProcess *daemon : {&m_calendars, &m_registry}) {
            daemon->terminate();
            // A daemon that ignores the polite request for ten scaled seconds is killed. The
            // second wait then collects the killed process before its QProcess is destroyed; for
            // one that has already ended it returns at once.
            if (!daemon->waitForFinished(scaledMilliseconds(10000)))
                daemon->kill();
            daemon->waitForFinished(scaledMilliseconds(10000));
        }
    }

    QString tasksFile;

private:
    // A separate void function because ASSERT macros cannot be used in a constructor.
    static void start(QProcess &daemon, const QString &program, const QString &busName)
    {
        // Sends the daemon's error output to the test's own, where it helps to explain a failed
        // start.
        daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon.start(program, {});
        ASSERT_TRUE(daemon.waitForStarted(scaledMilliseconds(10000))) << program.toStdString();
        // A started process is not yet a reachable one. Waiting for the bus name keeps the factory
        // from starting before the registry is there, and the tests from asking too early.
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return nameOnBus(busName); }, 30000)) << busName.toStdString();
    }

    QProcess m_registry;
    QProcess m_calendars;
};

// Both adapters share one queue, and so one calendar store. The queue has to be declared first,
// because members are initialised in declaration order and the two below use it.
struct DesktopStores {
    std::shared_ptr<CalendarStoreQueue> queue = std::make_shared<CalendarStoreQueue>(
        PlatformServices::makeCalendarStore());
    CalendarLinker linker{std::make_shared<DesktopMeetingCalendarAdapter>(queue)};
    RemindersWriteBack reminders{std::make_shared<DesktopMeetingRemindersAdapter>(queue)};
};

// Passed as the last argument of candidates() and addSelected(). Its constant answer keeps that
// condition from influencing the results here.
bool always()
{
    return true;
}

} // namespace

// Follows one query from the iCalendar text to the snapshots: selection, order, IDs, times and
// attendees.
TEST(CalendarLinkerService, ListsTheEventsAroundTheMeetingWithTheirAttendees)
{
    // Has to come before the service is built, because its constructor writes below the XDG
    // folders and starts processes.
    if (qEnvironmentVariableIsEmpty("VRELL_PRIVATE_CALENDAR_SESSION"))
        GTEST_SKIP() << "needs the private calendar session of its wrapper script";
    // Declared before the stores, so it is destroyed after them and the daemons outlive their
    // client.
    const PrivateCalendarService service;
    DesktopStores stores;
    const double near = ReferenceDate::secondsSinceReference(meetingStart);
    const QList<CalendarEventSnapshot> events = runBlocking(stores.linker.candidates(near, true, always));

    QStringList titles;
    for (const CalendarEventSnapshot &event : events)
        titles.append(event.title);
    EXPECT_EQ(titles, (QStringList{"Design review", "Standup"}))
        << "the running event first, the day's occurrence of the daily one next, the cancelled one and lunch left out";
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(events.size(), 2);

    const CalendarEventSnapshot &review = events[0];
    const double tenOClock = ReferenceDate::secondsSinceReference(
        QDateTime(QDate(2026, 12, 18), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(review.calendarID, calendarID);
    // An event ID is calendar ID, event UID and start in seconds, joined by colons, with ".0" at
    // the end. The cast to an integer is needed because QString::number would print a double this
    // large with six digits and an exponent.
    EXPECT_EQ(review.id, calendarID + ":design-review:" + QString::number(qint64(tenOClock)) + ".0");
    EXPECT_EQ(review.startDate, tenOClock);
    EXPECT_EQ(review.endDate, tenOClock + 3600);
    EXPECT_EQ(review.location, "Room 4");
    ASSERT_EQ(review.attendees.size(), 2);
    // The attendee's ID keeps the address as the calendar states it, while the email has the
    // scheme removed.
    EXPECT_EQ(review.attendees[0].id, "mailto:ada@example.com");
    EXPECT_EQ(review.attendees[0].name, "Ada Lovelace");
    EXPECT_EQ(review.attendees[0].email, "ada@example.com");
    // Without a CN parameter there is no name, not an empty one. The second address also shows
    // that the scheme is matched in upper case and that %40 is decoded to an at sign.
    EXPECT_EQ(review.attendees[1].name, std::nullopt);
    EXPECT_EQ(review.attendees[1].email, "grace@example.com");

    // 20 * 60 seconds after ten is 10:20 on the 18th. The ID carries this occurrence's start and
    // not that of the first one on the 10th, so the days of a series get different IDs.
    const double standupStart = tenOClock + 20 * 60;
    EXPECT_EQ(events[1].startDate, standupStart);
    EXPECT_EQ(events[1].id, calendarID + ":standup:" + QString::number(qint64(standupStart)) + ".0");
}

TEST(RemindersWriteBackService, OffersOnlyWritableListsAndWritesTwoRemindersOnce)
{
    if (qEnvironmentVariableIsEmpty("VRELL_PRIVATE_CALENDAR_SESSION"))
        GTEST_SKIP() << "needs the private calendar session of its wrapper script";
    const PrivateCalendarService service;
    DesktopStores stores;

    const QList<MeetingReminderList> lists = runBlocking(stores.reminders.writableLists(true));
    // Searched by ID instead of comparing the whole list, because the service's own "Personal"
    // list may be offered too.
    const auto followUps = std::ranges::find_if(lists,
                                                [](const MeetingReminderList &list) { return list.id == taskListID; });
    ASSERT_NE(followUps, lists.end());
    EXPECT_EQ(followUps->title, "Meeting follow-ups");
    EXPECT_FALSE(followUps->sourceTitle.isEmpty()) << "the place that holds the list is named";
    EXPECT_TRUE(std::ranges::none_of(lists, [](const MeetingReminderList &list) { return list.id == readOnlyListID; }))
        << "a list the service may only read is not offered";
    // Goes to the adapter directly, so that the refusal seen is the one for the write itself and
    // not an earlier check by the write-back.
    DesktopMeetingRemindersAdapter adapter(stores.queue);
    EXPECT_EQ(errorKindOf<RemindersWriteBackError>(
                  [&] { runBlocking(adapter.createReminder("Title", "Notes", "marker", readOnlyListID)); }),
              RemindersWriteBackError::Kind::listUnavailable)
        << "nor written to";

    const MeetingRecord record = plannedMeeting();
    const QSet<QUuid> selection{deckItemID, roomItemID};
    const MeetingReminderWriteResult first = runBlocking(
        stores.reminders.addSelected("account-1", record, selection, taskListID, true, always));
    EXPECT_EQ(first.createdCount(), 2);
    EXPECT_EQ(first.failedCount(), 0);

    // Account, meeting and items are unchanged, so the markers are too, and the lookup finds the
    // reminders of the first run.
    const MeetingReminderWriteResult second = runBlocking(
        stores.reminders.addSelected("account-1", record, selection, taskListID, true, always));
    EXPECT_EQ(second.existingCount(), 2) << "a second run finds both";
    ASSERT_EQ(second.outcomes.size(), 2);
    // Equal IDs at equal positions show that the second run reports the reminders already made, in
    // the same order.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(second.outcomes[i].reminderID, first.outcomes[i].reminderID);

    // The local task list keeps its tasks in a file: what was written is the
    // task text, the notes and the marker.
    QByteArray stored;
    // The file may be written some time after the task was created, so it is read again until both
    // tasks are in it. The checks below use the bytes of the last read.
    EXPECT_TRUE(vrell::testing::waitWithin(
        [&] {
            QFile file(service.tasksFile);
            // A file that does not exist yet counts as empty, which leads to another try. Folds
            // with CRLF are removed before those with a bare LF; the other order would leave a
            // carriage return inside the joined line.
            stored = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            // Long lines are folded after 75 bytes.
            stored.replace("\r\n ", "").replace("\n ", "");
            return stored.count("BEGIN:VTODO") == 2;
        },
        20000));
    EXPECT_TRUE(stored.contains("SUMMARY:Send the deck"));
    EXPECT_TRUE(stored.contains("From Velmora Vrell: Launch planning"));
    EXPECT_TRUE(stored.contains(RemindersWriteBack::marker("account-1", plannedMeetingID, deckItemID).toUtf8()));
}

// Pins both ends of the window as inclusive: for 10:15 it runs from 10:00:00 to 10:30:00, so an
// end at 9:59:59 or a start at 10:30:01 is outside.
TEST(CalendarLinkerService, KeepsTheEventsThatTouchTheWindow)
{
    if (qEnvironmentVariableIsEmpty("VRELL_PRIVATE_CALENDAR_SESSION"))
        GTEST_SKIP() << "needs the private calendar session of its wrapper script";
    const PrivateCalendarService service({edgeEventsFile});
    DesktopStores stores;
    const double near = ReferenceDate::secondsSinceReference(meetingStart);
    QStringList titles;
    for (const CalendarEventSnapshot &event : runBlocking(stores.linker.candidates(near, true, always)))
        titles.append(event.title);
    // Neither event is running at 10:15, so the distance of the start decides: 10:30 is 15 minutes
    // away, 9:30 is 45.
    EXPECT_EQ(titles, (QStringList{"Starts as the window ends", "Ends as the window starts"}))
        << "the closer start first; the events a second outside are left out";
}

// One list that fails to open must not stop the lookup in the others, or a single bad account
// would block every write.
TEST(RemindersWriteBackService, ATaskListThatCannotBeOpenedBlocksNoWrite)
{
    if (qEnvironmentVariableIsEmpty("VRELL_PRIVATE_CALENDAR_SESSION"))
        GTEST_SKIP() << "needs the private calendar session of its wrapper script";
    // The second value adds the broken list next to the readable ones.
    const PrivateCalendarService service({calendarFile, true});
    DesktopStores stores;
    const QList<MeetingReminderList> lists = runBlocking(stores.reminders.writableLists(true));
    EXPECT_TRUE(std::ranges::any_of(lists, [](const MeetingReminderList &list) { return list.id == taskListID; }));

    const MeetingRecord record = plannedMeeting();
    const QSet<QUuid> selection{deckItemID, roomItemID};
    const MeetingReminderWriteResult first = runBlocking(
        stores.reminders.addSelected("account-1", record, selection, taskListID, true, always));
    EXPECT_EQ(first.createdCount(), 2);
    const MeetingReminderWriteResult second = runBlocking(
        stores.reminders.addSelected("account-1", record, selection, taskListID, true, always));
    EXPECT_EQ(second.existingCount(), 2) << "the lists that open are still checked";
}

// When not one list opens, the lookup has to fail. An empty result would read as "no reminder
// exists yet" and invite duplicates.
TEST(RemindersWriteBackService, WithNoTaskListThatOpensTheLookupFails)
{
    if (qEnvironmentVariableIsEmpty("VRELL_PRIVATE_CALENDAR_SESSION"))
        GTEST_SKIP() << "needs the private calendar session of its wrapper script";
    // The broken list stays as the one enabled task list; the readable ones are not written and
    // "Personal" is switched off.
    const PrivateCalendarService service({calendarFile, true, false});
    DesktopStores stores;
    DesktopMeetingRemindersAdapter adapter(stores.queue);
    EXPECT_EQ(errorKindOf<RemindersWriteBackError>([&] {
                  runBlocking(adapter.existingReminders(
                      {RemindersWriteBack::marker("account-1", plannedMeetingID, deckItemID)}, CancellationToken()));
              }),
              RemindersWriteBackError::Kind::lookupFailed);
}

// Needs no private session and does not skip: it expects a bus on which the calendar service
// cannot be reached.
TEST(CalendarLinkerService, WithoutTheServiceOnTheBusAccessIsRequired)
{
    const std::unique_ptr<PrivacyProbe> probe = PlatformServices::makePrivacyProbe();
    const Permissions permissions(*probe);
    EXPECT_EQ(permissions.calendarsStatus(), PermissionStatus::Denied);
    // With no service there is nothing to ask the user about, so a request ends in a refusal too.
    EXPECT_FALSE(runBlocking(permissions.requestCalendars()));
    EXPECT_FALSE(runBlocking(permissions.requestReminders()));

    DesktopStores stores;
    try {
        // The time is arbitrary, since access is refused before events matter.
        runBlocking(stores.linker.candidates(1000, true, always));
        // Reached only when nothing was thrown. An exception of another type is not caught here,
        // and GoogleTest reports it as a failure.
        ADD_FAILURE() << "no candidates without the calendar service";
    } catch (const CalendarLinkerError &error) {
        EXPECT_EQ(error.kind(), CalendarLinkerError::Kind::permissionRequired);
    }
    try {
        runBlocking(
            stores.reminders.addSelected("account-1", plannedMeeting(), {deckItemID}, taskListID, true, always));
        ADD_FAILURE() << "no reminders without the calendar service";
    } catch (const RemindersWriteBackError &error) {
        EXPECT_EQ(error.kind(), RemindersWriteBackError::Kind::permissionRequired);
    }
}
