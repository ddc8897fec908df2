/*
 * Checks how a meeting's calendar link is shown in its row and chosen in a sheet. Tests open a
 * record through the fixture, drive the row or the sheet, and read the outcome from
 * `coordinator.calls`, where linking shows up as "linkCalendar:" plus an id or "none". Candidates
 * must be set before the load starts; `hold()` and `release()` decide when the answer arrives, and
 * `operationEnds()` has to be awaited before the list is read.
 */
#include "MeetingDetailFixture.h"
#include "Support/DateText.h"
#include "UI/MeetingNotes/MeetingCalendarRow.h"
#include "UI/MeetingNotes/MeetingCalendarSheet.h"
#include "WaitForEvent.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

namespace vrell {
namespace {

using namespace testing;

// Two attendees give ids a0 and a1, named "Ada 0" and "Ada 1". The start is the same for all
// events, so they differ only in what the caller passes.
CalendarEventSnapshot event(const QString &id, const QString &title, int attendees = 0)
{
    CalendarEventSnapshot snapshot;
    snapshot.id = id;
    snapshot.title = title;
    snapshot.startDate = 60;
    for (int index = 0; index < attendees; ++index)
        snapshot.attendees.append(CalendarAttendee{QStringLiteral("a%1").arg(index),
                                                   QStringLiteral("Ada %1").arg(index), std::nullopt, false});
    return snapshot;
}

class CalendarSheetTest : public MeetingDetailFixture {
protected:
    // Dereferences without a check, so it may be used only while a sheet is open. Tests that
    // expect it closed compare `view().calendarSheet()` with nullptr instead.
    MeetingCalendarSheet &sheet() { return *view().calendarSheet(); }
};

TEST_F(CalendarSheetTest, TheRowShowsTheLinkAndItsAttendees)
{
    MeetingRecord record = finishedMeeting();
    open(record);
    MeetingCalendarRow *row = view().calendarRow();
    EXPECT_EQ(row->eventLabel()->text(), "No event linked");
    EXPECT_EQ(row->eventLabel()->toolTip(), "Link an event for its title and attendee suggestions");
    EXPECT_FALSE(row->chooseButton()->isHidden());
    EXPECT_TRUE(row->changeButton()->isHidden());
    EXPECT_TRUE(row->attendeesLabel()->isHidden());

    // An empty title gets a placeholder, one attendee takes the singular, and a count of nullopt
    // means that the attendee label must be hidden rather than read "0 attendees".
    const struct {
        QString title;
        int attendees;
        QString shown;
        std::optional<QString> count;
    } cases[] = {
        {QString(), 1, QStringLiteral("Untitled event"), QStringLiteral("1 attendee")},
        {QStringLiteral("<b>Weekly</b>"), 3, QStringLiteral("<b>Weekly</b>"), QStringLiteral("3 attendees")},
        {QStringLiteral("Standup"), 0, QStringLiteral("Standup"), std::nullopt},
    };
    // One row widget lives through all cases, so each publish must also replace what the last one
    // left: the third case has to hide the label on which the second showed "3 attendees".
    for (const auto &row_ : cases) {
        record.calendarLink = event(QStringLiteral("e1"), row_.title, row_.attendees);
        publish(record);
        EXPECT_EQ(row->eventLabel()->text(), row_.shown);
        // Event titles come from outside. As plain text the `<b>` tags are displayed as typed
        // instead of turning the title bold.
        EXPECT_EQ(row->eventLabel()->textFormat(), Qt::PlainText);
        EXPECT_TRUE(row->chooseButton()->isHidden());
        EXPECT_FALSE(row->changeButton()->isHidden());
        EXPECT_EQ(row->attendeesLabel()->isHidden(), !row_.count.has_value());
        if (row_.count) {
            EXPECT_EQ(row->attendeesLabel()->text(), *row_.count);
        }
    }

    // Removing a link takes the same route as setting one, with "none" in place of an event id.
    row->clearLinkAction()->trigger();
    EXPECT_EQ(coordinator.calls.last(), "linkCalendar:none");
}

TEST_F(CalendarSheetTest, OpeningLoadsNearbyEventsWithTheCurrentLinkSelected)
{
    MeetingRecord record = finishedMeeting();
    record.calendarLink = event(QStringLiteral("e2"), QStringLiteral("Weekly"));
    coordinator.candidates = {event(QStringLiteral("e1"), QStringLiteral("Earlier")),
                              event(QStringLiteral("e2"), QStringLiteral("Weekly"), 2)};
    // Holding the answer keeps the sheet in its loading state long enough to check it.
    coordinator.hold();
    open(record);
    view().calendarRow()->changeEventAction()->trigger();
    ASSERT_NE(view().calendarSheet(), nullptr);
    EXPECT_TRUE(sheet().isVisible());
    EXPECT_EQ(sheet().size(), QSize(480, 420));
    EXPECT_EQ(sheet().windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet().bodyMessage(), "Finding nearby events\u2026");
    EXPECT_FALSE(sheet().linkButton()->isEnabled());
    // The row is locked during the load too, so a second choice cannot begin beside the first.
    EXPECT_FALSE(view().calendarRow()->changeButton()->isEnabled());

    coordinator.release();
    ASSERT_TRUE(operationEnds());
    EXPECT_EQ(sheet().bodyMessage(), QString());
    EXPECT_EQ(sheet().list()->count(), 2);
    // The selection comes from the id in the record's link: e2 matches the second candidate.
    EXPECT_EQ(sheet().selection(), QStringLiteral("e2"));
    EXPECT_TRUE(sheet().linkButton()->isEnabled());
    // The record's own link has no attendees, so this text can only come from the loaded
    // candidate.
    EXPECT_TRUE(texts(&sheet()).contains("2 attendees"));

    sheet().select(QStringLiteral("e1"));
    QTest::mouseClick(sheet().linkButton(), Qt::LeftButton);
    EXPECT_EQ(coordinator.calls.last(), "linkCalendar:e1");
    EXPECT_TRUE(vrell::testing::waitWithin([this] { return view().calendarSheet() == nullptr; }));
}

TEST_F(CalendarSheetTest, ReturnLinksTheSelectedEvent)
{
    MeetingRecord record = finishedMeeting();
    record.calendarLink = event(QStringLiteral("e2"), QStringLiteral("Weekly"));
    coordinator.candidates = {event(QStringLiteral("e2"), QStringLiteral("Weekly"))};
    open(record);
    view().loadCalendar();
    ASSERT_TRUE(operationEnds());
    // The key goes to the sheet itself, not to the button. It can link because the record's link
    // e2 is among the candidates and is therefore preselected.
    QTest::keyClick(&sheet(), Qt::Key_Return);
    EXPECT_EQ(coordinator.calls.last(), "linkCalendar:e2");
    EXPECT_TRUE(vrell::testing::waitWithin([this] { return view().calendarSheet() == nullptr; }));
}

TEST_F(CalendarSheetTest, ALateAnswerIsDroppedAfterTheSheetClosed)
{
    coordinator.candidates = {event(QStringLiteral("e1"), QStringLiteral("Weekly"))};
    coordinator.hold();
    open(finishedMeeting());
    view().loadCalendar();
    // The view soon points to a second sheet, so a QPointer follows the first one and turns null
    // when it is deleted.
    QPointer<MeetingCalendarSheet> first = view().calendarSheet();
    QTest::keyClick(first.data(), Qt::Key_Escape);
    // Closing ends the operation at once, although its answer is still held.
    EXPECT_FALSE(view().operationKind().has_value());
    EXPECT_FALSE(view().hasOperation());

    // The second opening's load is held; the first one's answer comes now.
    coordinator.hold();
    view().loadCalendar();
    ASSERT_TRUE(vrell::testing::waitWithin([&first] { return first.isNull(); }));
    ASSERT_TRUE(vrell::testing::waitWithin([this] { return coordinator.answers == 1; }));
    // That something does not happen cannot be waited for, so the late answer gets 50 ms in which
    // it could wrongly fill the new sheet.
    QTest::qWait(50);
    EXPECT_EQ(view().operationKind(), QStringLiteral("calendar"));
    EXPECT_EQ(sheet().bodyMessage(), "Finding nearby events\u2026");
    EXPECT_TRUE(sheet().events().isEmpty());

    coordinator.release();
    ASSERT_TRUE(operationEnds());
    EXPECT_EQ(sheet().events().size(), 1);
    // The record has no link here, so even a single event is not preselected, and linking stays
    // disabled until the user picks it.
    EXPECT_FALSE(sheet().selection().has_value());
    EXPECT_FALSE(sheet().linkButton()->isEnabled());
}

TEST_F(CalendarSheetTest, WithoutCandidatesTheSheetSaysWhy)
{
    open(finishedMeeting());
    view().loadCalendar();
    ASSERT_TRUE(operationEnds());
    EXPECT_EQ(sheet().bodyMessage(), "No nearby events were found. You can keep this meeting without a calendar link.");

    const QString refused = QStringLiteral(
        "Calendar access was not granted. Enable Velmora Vrell in System Settings → Privacy & Security → Calendars, "
        "then try Link Calendar again.");
    // A status published after the load takes the place of the message about the empty list.
    coordinator.status = refused;
    coordinator.publish();
    EXPECT_EQ(sheet().bodyMessage(), refused);
    EXPECT_FALSE(sheet().linkButton()->isEnabled());
    QTest::mouseClick(sheet().cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(vrell::testing::waitWithin([this] { return view().calendarSheet() == nullptr; }));
    // Cancel must leave the link as it is. A "none" call here would mean that cancelling removes
    // it.
    EXPECT_FALSE(coordinator.calls.contains("linkCalendar:none"));
}

TEST_F(CalendarSheetTest, AnEventsStartReadsAsMonthDayAndTime)
{
    // The 15 seconds must not appear in either result.
    const QDateTime start(QDate(2026, 3, 4), QTime(21, 30, 15));
    QString american = DateText::monthDayAndTime(start, QLocale(QStringLiteral("en_US")));
    // Some locale data puts a narrow no-break space before PM, others a plain one. Replacing it
    // lets the same expectation hold for both.
    american.replace(QChar(0x202F), QLatin1Char(' '));
    EXPECT_EQ(american, "Mar 4, 9:30 PM");
    EXPECT_EQ(DateText::monthDayAndTime(start, QLocale(QStringLiteral("de_DE"))), "4. März, 21:30");
}

TEST_F(CalendarSheetTest, ChoosingWaitsForOtherOperations)
{
    open(finishedMeeting());
    // The callback ignores its handle and so never finishes the operation. It runs until
    // `cancelOperation()`, which must enable the button again.
    view().run(QStringLiteral("summary"), [](MeetingOperationHandle) {});
    EXPECT_FALSE(view().calendarRow()->chooseButton()->isEnabled());
    view().cancelOperation();
    EXPECT_TRUE(view().calendarRow()->chooseButton()->isEnabled());
}

} // namespace
} // namespace vrell
