/*
 * Checks the search for calendar events near a meeting's start, and the snapshots made from the
 * calendar store's events. The search tests go through LinkerFixture: its fake adapter holds the
 * access flag, the events and a hook that runs during the query, and records what it was asked.
 * The fixture waits for the asynchronous search, so a test gets its events or its exception
 * directly. The snapshot tests need no adapter; they convert events and, for URLs, send the result
 * through the meeting's JSON and back.
 */
#include "MeetingLibrary/CalendarLinker.h"
#include "ErrorKindOf.h"
#include "FakeMeetingCalendarAdapter.h"
#include "JsonReader.h"
#include "MeetingLibrary/CalendarEventSnapshots.h"
#include "MeetingLibrary/CalendarLinkerError.h"
#include "Meetings/MeetingJson.h"
#include "RunBlocking.h"

#include <QJsonDocument>
#include <gtest/gtest.h>
#include <limits>

using namespace vrell;
using vrell::testing::calendarEvent;
using vrell::testing::FakeMeetingCalendarAdapter;

namespace {

// A meeting that started at 10:15; its window runs from 10:00 to 10:30.
constexpr double tenFifteen = 787'000'000.0 + 10 * 3600 + 15 * 60;
// Times are in seconds, so offsets are written as multiples of this.
constexpr double minute = 60;

// The adapter must stay declared before the linker, which is built from it: members are
// initialised in the order of their declaration.
struct LinkerFixture {
    std::shared_ptr<FakeMeetingCalendarAdapter> adapter = std::make_shared<FakeMeetingCalendarAdapter>();
    CalendarLinker linker{adapter};
    // Tells the linker whether its request still counts. The callback reads it at each call, so a
    // change made during the query is noticed.
    bool current = true;

    QList<CalendarEventSnapshot> candidates(double near = tenFifteen, bool optedIn = true, CancellationToken token = {})
    {
        // The callback captures the fixture by pointer, which holds because the call blocks until
        // the search is over.
        return runBlocking(linker.candidates(
            near, optedIn, [this] { return current; }, token));
    }

    // Keeps the linker's order, so the tests can compare order and selection at once.
    QStringList candidateIDs(double near = tenFifteen)
    {
        QStringList ids;
        for (const CalendarEventSnapshot &event : candidates(near))
            ids.append(event.id);
        return ids;
    }
};

std::optional<CalendarLinkerError::Kind> linkerErrorOf(const std::function<void()> &call)
{
    return vrell::testing::errorKindOf<CalendarLinkerError>(call);
}

} // namespace

TEST(CalendarLinker, PreconditionsAreCheckedInOrderBeforeTheStoreIsAsked)
{
    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinite = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        bool optedIn;
        bool access;
        double near;
        std::optional<CalendarLinkerError::Kind> expected;
    };
    // Rows combine faults to show which check wins. Opted out with access and a NaN start gives
    // optInRequired; opted in without access and with the same start gives permissionRequired. The
    // order is thus opt-in, access, date, and the date error appears only when the first two pass.
    const Case cases[] = {
        {"opted out, whatever the access", false, false, tenFifteen, CalendarLinkerError::Kind::optInRequired},
        {"opted out with access", false, true, notANumber, CalendarLinkerError::Kind::optInRequired},
        {"no access before the date is looked at", true, false, notANumber,
         CalendarLinkerError::Kind::permissionRequired},
        {"a start that is not a number", true, true, notANumber, CalendarLinkerError::Kind::invalidDate},
        {"an infinite start", true, true, infinite, CalendarLinkerError::Kind::invalidDate},
        {"-infinity", true, true, -infinite, CalendarLinkerError::Kind::invalidDate},
    };
    for (const Case &c : cases) {
        // A new fixture for each row keeps the query count from carrying over.
        LinkerFixture fixture;
        fixture.adapter->access = c.access;
        EXPECT_EQ(linkerErrorOf([&] { fixture.candidates(c.near, c.optedIn); }), c.expected) << c.name;
        EXPECT_EQ(fixture.adapter->queries, 0) << c.name << ": the calendar store is not touched";
    }

    // Both calls are opted out as well, and would end in optInRequired if cancellation were
    // checked later.
    LinkerFixture cancelled;
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(cancelled.candidates(tenFifteen, false, token), CancelledError) << "cancellation comes first";
    cancelled.current = false;
    EXPECT_THROW(cancelled.candidates(tenFifteen, false), CancelledError) << "so does a request no longer current";
    EXPECT_EQ(cancelled.adapter->queries, 0);
}

TEST(CalendarLinker, AsksForAQuarterOfAnHourEitherSideAndKeepsEventsTouchingTheWindow)
{
    LinkerFixture fixture;
    const double tenOClock = tenFifteen - 15 * minute;
    const double tenThirty = tenFifteen + 15 * minute;
    // Both ends of the window belong to it: an event ending at 10:00:00 is kept and one ending at
    // 09:59:59 is not, and likewise 10:30:00 against 10:30:01. An event of no length is kept,
    // while one that ends before it starts, or has a start or end that is not finite, is dropped.
    fixture.adapter->storedEvents = {
        calendarEvent("ends-at-window-start", tenOClock - 60 * minute, tenOClock),
        calendarEvent("ends-a-second-early", tenOClock - 60 * minute, tenOClock - 1),
        calendarEvent("starts-at-window-end", tenThirty, tenThirty + 30 * minute),
        calendarEvent("starts-a-second-late", tenThirty + 1, tenThirty + 30 * minute),
        calendarEvent("ends-before-it-starts", tenFifteen, tenFifteen - 1),
        calendarEvent("no-start", std::numeric_limits<double>::quiet_NaN(), tenFifteen),
        calendarEvent("endless", tenFifteen, std::numeric_limits<double>::infinity()),
        calendarEvent("instant", tenFifteen + minute, tenFifteen + minute),
    };
    // None of the three is running at 10:15, so the distance of their starts decides: 1 minute, 15
    // minutes, and 75 minutes for the one that began at 09:00.
    EXPECT_EQ(fixture.candidateIDs(), (QStringList{"instant", "starts-at-window-end", "ends-at-window-start"}));
    EXPECT_EQ(fixture.adapter->askedStart, tenOClock);
    EXPECT_EQ(fixture.adapter->askedEnd, tenThirty);
}

TEST(CalendarLinker, OrdersRunningEventsFirstThenNearestStartThenEarlierThenNames)
{
    struct Case {
        const char *name;
        double near;
        QList<CalendarEventSnapshot> events;
        QStringList expected;
    };
    // Used as the meeting's start in the first case: the event running since 10:00 is 5 minutes
    // away and the one at 10:06 only 1, yet the running one comes first.
    const double tenFive = tenFifteen - 10 * minute;
    // In the second case "before" lasts from 10:10 to 10:14, so it is over by 10:15 and gains
    // nothing from running; both starts are 5 minutes away and the earlier wins. In the last case
    // all five share their times: "B" sorts before "a", then calendar "1" puts z ahead, the ids
    // settle a and b, and title "b" comes last.
    const Case cases[] = {
        {"running beats a nearer start",
         tenFive,
         {calendarEvent("starts-10:06", tenFive + minute, tenFive + 30 * minute),
          calendarEvent("10:00-11:00", tenFive - 5 * minute, tenFive + 55 * minute)},
         {"10:00-11:00", "starts-10:06"}},
        {"equally far: the earlier first",
         tenFifteen,
         {calendarEvent("after", tenFifteen + 5 * minute, tenFifteen + 20 * minute),
          calendarEvent("before", tenFifteen - 5 * minute, tenFifteen - minute)},
         {"before", "after"}},
        {"nearer first among those not running",
         tenFifteen,
         {calendarEvent("far", tenFifteen + 12 * minute, tenFifteen + 20 * minute),
          calendarEvent("near", tenFifteen + 2 * minute, tenFifteen + 20 * minute)},
         {"near", "far"}},
        {"same start: title (upper case first), calendar, then id",
         tenFifteen,
         {calendarEvent("c", tenFifteen + minute, tenFifteen + 9 * minute, "b", "1"),
          calendarEvent("b", tenFifteen + minute, tenFifteen + 9 * minute, "a", "2"),
          calendarEvent("a", tenFifteen + minute, tenFifteen + 9 * minute, "a", "2"),
          calendarEvent("z", tenFifteen + minute, tenFifteen + 9 * minute, "a", "1"),
          calendarEvent("upper", tenFifteen + minute, tenFifteen + 9 * minute, "B", "9")},
         {"upper", "z", "a", "b", "c"}},
    };
    for (const Case &c : cases) {
        LinkerFixture fixture;
        fixture.adapter->storedEvents = c.events;
        EXPECT_EQ(fixture.candidateIDs(c.near), c.expected) << c.name;
    }
}

TEST(CalendarLinker, ListsEachOccurrenceOnce)
{
    LinkerFixture fixture;
    CalendarEventSnapshot first = calendarEvent("weekly", tenFifteen, tenFifteen + 30 * minute, "First");
    // Same id, calendar and start as the first, so it is a duplicate in spite of its other end and
    // title. "Again" would sort before "First", so keeping "First" shows that the order of
    // delivery decides, not the sorted order.
    CalendarEventSnapshot again = calendarEvent("weekly", tenFifteen, tenFifteen + 45 * minute, "Again");
    CalendarEventSnapshot otherCalendar = calendarEvent("weekly", tenFifteen, tenFifteen + 30 * minute,
                                                        "Other calendar", "home");
    // A start one minute later makes it another occurrence, as a repeating event has under one id.
    CalendarEventSnapshot otherStart = calendarEvent("weekly", tenFifteen + minute, tenFifteen + 30 * minute, "Later");
    fixture.adapter->storedEvents = {first, again, otherCalendar, otherStart};
    QStringList titles;
    for (const CalendarEventSnapshot &event : fixture.candidates())
        titles.append(event.title);
    EXPECT_EQ(titles, (QStringList{"First", "Other calendar", "Later"})) << "the first delivery of a duplicate is kept";
}

TEST(CalendarLinker, AccessLostOrRequestReplacedDuringTheQueryEndsWithoutCandidates)
{
    // In all three parts the state is good when the search begins and changes only in the hook, so
    // the checks have to be made again after the query. An event lies in the window each time, so
    // events fetched before the change must not be handed out.
    LinkerFixture lostAccess;
    lostAccess.adapter->storedEvents = {calendarEvent("sync", tenFifteen, tenFifteen + minute)};
    lostAccess.adapter->duringQuery = [&] { lostAccess.adapter->access = false; };
    EXPECT_EQ(linkerErrorOf([&] { lostAccess.candidates(); }), CalendarLinkerError::Kind::permissionRequired);

    LinkerFixture replaced;
    replaced.adapter->storedEvents = {calendarEvent("sync", tenFifteen, tenFifteen + minute)};
    replaced.adapter->duringQuery = [&] { replaced.current = false; };
    EXPECT_THROW(replaced.candidates(), CancelledError);

    LinkerFixture cancelled;
    CancellationToken token;
    cancelled.adapter->storedEvents = {calendarEvent("sync", tenFifteen, tenFifteen + minute)};
    // The token is captured by copy, and cancelling the copy reaches the search: copies share one
    // state.
    cancelled.adapter->duringQuery = [token] { token.cancel(); };
    EXPECT_THROW(cancelled.candidates(tenFifteen, true, token), CancelledError);
}

TEST(CalendarLinker, ErrorTextsAreTheUsersOwn)
{
    EXPECT_EQ(CalendarLinkerError(CalendarLinkerError::Kind::optInRequired).message(),
              "Enable Calendar linking to look for this meeting.");
    EXPECT_EQ(CalendarLinkerError(CalendarLinkerError::Kind::permissionRequired).message(),
              "Allow Calendar access to find meetings. Vrell only reads your events.");
    EXPECT_EQ(CalendarLinkerError(CalendarLinkerError::Kind::invalidDate).message(),
              "This meeting has an invalid start date.");
}

TEST(CalendarLinkerSnapshots, AnOccurrenceBecomesASnapshotWithItsCalendarEventAndStartInItsId)
{
    // The title is left unset on purpose. That gives "Untitled event", unlike the empty title set
    // at the end of the test.
    CalendarStoreEvent event;
    event.calendarID = QStringLiteral("personal");
    event.eventID = QStringLiteral("uid-1");
    event.start = 760000000.0;
    event.end = 760003600.5;
    event.location = QStringLiteral("Room 4");
    event.url = QStringLiteral("https://example.com/call");
    // The scheme is matched whatever its case, and the address after it is percent-decoded: %40
    // becomes @ and %20 a space. "%zz" is not a hexadecimal escape, and a urn is not a mail
    // address, so those two stay in the list without an email.
    event.attendees = {{QStringLiteral("MAILTO:ada%40example.com"), QStringLiteral("Ada"), true},
                       {QStringLiteral("mailto:grace%20hopper@example.com"), std::nullopt, false},
                       {QStringLiteral("mailto:bad%zzescape@example.com"), std::nullopt, false},
                       {QStringLiteral("urn:uuid:1234"), QStringLiteral("Room"), false}};

    const CalendarEventSnapshot snapshot = CalendarEventSnapshots::of(event);
    // Calendar, event and start are joined by colons, with the start in the form dateText gives,
    // hence the ".0".
    EXPECT_EQ(snapshot.id, "personal:uid-1:760000000.0");
    EXPECT_EQ(snapshot.calendarID, "personal");
    EXPECT_EQ(snapshot.title, "Untitled event");
    EXPECT_EQ(snapshot.startDate, 760000000.0);
    EXPECT_EQ(snapshot.endDate, 760003600.5);
    EXPECT_EQ(snapshot.location, "Room 4");
    EXPECT_EQ(snapshot.url, QUrl("https://example.com/call"));
    ASSERT_EQ(snapshot.attendees.size(), 4);
    // The id keeps the address as it was delivered, with its capitals and its escape; only the
    // email is decoded.
    EXPECT_EQ(
        snapshot.attendees[0],
        (CalendarAttendee{"MAILTO:ada%40example.com", QStringLiteral("Ada"), QStringLiteral("ada@example.com"), true}));
    EXPECT_EQ(snapshot.attendees[1].email, "grace hopper@example.com");
    EXPECT_EQ(snapshot.attendees[2].email, std::nullopt) << "an escape that does not decode gives no address";
    EXPECT_EQ(snapshot.attendees[3].id, "urn:uuid:1234");
    EXPECT_EQ(snapshot.attendees[3].email, std::nullopt);

    event.title = QString();
    EXPECT_EQ(CalendarEventSnapshots::of(event).title, QString()) << "an empty title stays empty";
}

// The meeting keeps its snapshot in its record, which must read back: an
// invitation's URL that does not parse is not kept.
TEST(CalendarLinkerSnapshots, AnInvitationsURLThatDoesNotParseIsLeftOutSoTheRecordReadsBack)
{
    // "Room 4" stands where a port number belongs, and square brackets in a host must hold an IP
    // address, so neither parses.
    const std::pair<const char *, std::optional<QUrl>> cases[] = {
        {"https://meet.example.com/abc-defg-hij", QUrl("https://meet.example.com/abc-defg-hij")},
        {"https://meet.example.com:Room 4", std::nullopt},
        {"https://[not an address]/call", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        CalendarStoreEvent event;
        event.calendarID = QStringLiteral("personal");
        event.eventID = QStringLiteral("uid-1");
        event.url = QString::fromUtf8(text);
        const CalendarEventSnapshot snapshot = CalendarEventSnapshots::of(event);
        EXPECT_EQ(snapshot.url, expected);
        // Goes through real bytes and the reader instead of comparing JSON objects, so a URL that
        // could be written but not read would fail here. The whole snapshot is compared, so a URL
        // left out must read back as absent.
        const QByteArray json = QJsonDocument(MeetingJson::encode(snapshot)).toJson(QJsonDocument::Compact);
        EXPECT_EQ(MeetingJson::decodeCalendarEvent(JsonReader::parseObject(json)), snapshot);
    }
}

TEST(CalendarLinkerSnapshots, StartsAreWrittenInTheShortestFormThatReadsBack)
{
    // Whole numbers keep ".0", 0.1 gets no trailing digits from its binary value, and 1e17 is
    // written out without an exponent. This text is part of the snapshot's id, so another form
    // would give the same occurrence a different id.
    const std::pair<double, const char *> cases[] = {
        {760000000.0, "760000000.0"},   {760000000.25, "760000000.25"}, {0.1, "0.1"}, {-3.5, "-3.5"}, {0.0, "0.0"},
        {1e17, "100000000000000000.0"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(CalendarEventSnapshots::dateText(seconds), QString::fromLatin1(text)) << text;
}
