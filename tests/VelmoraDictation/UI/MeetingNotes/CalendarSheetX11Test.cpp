#include "HeldKeys.h"
#include "MeetingDetailFixture.h"
#include "TypedKeys.h"
#include "UI/Brand/KeyboardAccess.h"
#include "UI/MeetingNotes/MeetingCalendarSheet.h"
#include "WaitForEvent.h"

#include <QPushButton>
#include <X11/keysym.h>

namespace vrell::testing {
namespace {

CalendarEventSnapshot nearbyEvent(const QString &id)
{
    CalendarEventSnapshot snapshot;
    snapshot.id = id;
    snapshot.title = QStringLiteral("Weekly ") + id;
    snapshot.startDate = 60;
    return snapshot;
}

class CalendarSheetOnX11 : public MeetingDetailFixture { };

// The sheet's keys as a user types them on the keyboard: without events
// "Link event" cannot act and Cancel, its only control, has the focus, so
// Return (after a Tab too, which moves nothing) presses Cancel; with events,
// the one chosen in the list by the keyboard is linked on Return.
TEST_F(CalendarSheetOnX11, ReturnPressesTheFocusedButtonWhileLinkingCannotAndLinksTheChosenEvent)
{
    struct Key {
        KeySymbol keysym;
        Qt::Key key;
    };
    const struct {
        const char *name;
        QList<CalendarEventSnapshot> candidates;
        QList<Key> before;
        std::optional<QString> chosen;
    } cases[] = {
        {"no events", {}, {}, std::nullopt},
        {"no events, after a Tab", {}, {{XK_Tab, Qt::Key_Tab}}, std::nullopt},
        {"an event chosen by Tab and Down",
         {nearbyEvent(QStringLiteral("e1")), nearbyEvent(QStringLiteral("e2"))},
         {{XK_Tab, Qt::Key_Tab}, {XK_Down, Qt::Key_Down}},
         QStringLiteral("e2")},
    };
    const KeyboardAccess access;
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        coordinator.candidates = row.candidates;
        coordinator.calls.clear();
        // The sheet opens finding the events, then shows what came.
        coordinator.hold();
        open(finishedMeeting());
        view().loadCalendar();
        QPointer<MeetingCalendarSheet> sheet = view().calendarSheet();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.data(), scaledMilliseconds(5000)));
        coordinator.release();
        ASSERT_TRUE(operationEnds());
        ASSERT_TRUE(sheet->cancelButton()->hasFocus());
        ASSERT_FALSE(sheet->linkButton()->isEnabled());
        TypedKeys keys;
        for (const Key &key : row.before)
            ASSERT_TRUE(keys.type(key.keysym, key.key));
        ASSERT_EQ(sheet->selection(), row.chosen);

        HeldKeys::tap(XK_Return);
        EXPECT_TRUE(waitWithin([&] { return sheet.isNull(); }));
        const QStringList links = coordinator.calls.filter(QStringLiteral("linkCalendar:"));
        EXPECT_EQ(links, row.chosen ? QStringList{QStringLiteral("linkCalendar:") + *row.chosen} : QStringList());
    }
}

} // namespace
} // namespace vrell::testing
