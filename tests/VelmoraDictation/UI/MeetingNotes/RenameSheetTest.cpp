/*
 * Tests the sheet that gives a separated speaker a name. The view opens it through beginRename()
 * with a speaker id, the user types a name or takes one from the linked event's attendees, and
 * saving reaches the coordinator as a recorded "renameSpeaker:id:name" call. An empty call list
 * therefore proves that nothing was saved. The sheet closes with a delay, so tests wait for
 * sheetCloses() before they open it again.
 */
#include "MeetingDetailFixture.h"
#include "UI/MeetingNotes/MeetingRenameSheet.h"
#include "WaitForEvent.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

namespace vrell {
namespace {

using namespace testing;

// The roster of finishedMeeting() shows this id as "Speaker 1", the text the field starts with.
const QString speaker = QStringLiteral("speaker-1");

class RenameSheetTest : public MeetingDetailFixture {
protected:
    MeetingRenameSheet &sheet() { return *view().renameSheet(); }
    // Waits until the view gives up its pointer; after that sheet() may not be called until the
    // next beginRename().
    bool sheetCloses()
    {
        return vrell::testing::waitWithin([this] { return view().renameSheet() == nullptr; });
    }
};

TEST_F(RenameSheetTest, OpensOnlyForASeparatedSpeakerTheRosterNames)
{
    open(finishedMeeting());
    // The last id has the same form as the accepted one but is not in the roster, so the form
    // alone is not enough.
    for (const char *id : {"you", "others", "speaker-9"}) {
        view().beginRename(QString::fromLatin1(id));
        EXPECT_EQ(view().renameSheet(), nullptr) << id;
    }
    view().beginRename(speaker);
    ASSERT_NE(view().renameSheet(), nullptr);
    EXPECT_EQ(sheet().width(), 420);
    EXPECT_EQ(sheet().nameField()->text(), "Speaker 1");
    EXPECT_TRUE(vrell::testing::waitWithin([this] { return sheet().nameField()->hasFocus(); }));
    EXPECT_TRUE(sheet().suggestions().isEmpty());
    EXPECT_FALSE(texts(&sheet()).contains("From the linked event"));
}

TEST_F(RenameSheetTest, NamesAreNormalisedAndCheckedBeforeTheyMaySave)
{
    const QString eighty(80, QLatin1Char('a'));
    // The limit of 80 applies after trimming: 3 + 80 + 3 typed characters are accepted. It counts
    // characters as the reader sees them: Z, an accented e and 78 more letters make 80, although
    // they take 81 code units. Control characters and the zero width joiner are refused, not
    // removed. Only a name that is too long shows the hint; blank or refused names just disable
    // saving.
    const struct {
        QString typed;
        std::optional<QString> saved;
        bool hint;
    } cases[] = {
        {QStringLiteral("  Ada   Lovelace  "), QStringLiteral("Ada Lovelace"), false},
        {QStringLiteral("Ada\tLovelace\nKing"), QStringLiteral("Ada Lovelace King"), false},
        {QStringLiteral("Ada\u00A0\u2003Byron"), QStringLiteral("Ada Byron"), false},
        {QStringLiteral("   ") + eighty + QStringLiteral("   "), eighty, false},
        {eighty + QStringLiteral("b"), std::nullopt, true},
        {QStringLiteral("Ze\u0301") + QString(78, QLatin1Char('e')),
         QStringLiteral("Ze\u0301") + QString(78, QLatin1Char('e')), false},
        {QStringLiteral(" \t\n "), std::nullopt, false},
        {QString(), std::nullopt, false},
        {QStringLiteral("Ada\u0007"), std::nullopt, false},
        {QStringLiteral("Ada\u200DLovelace"), std::nullopt, false},
    };
    open(finishedMeeting());
    view().beginRename(speaker);
    // One sheet serves all rows, so the row after the too long name also checks that the hint goes
    // away again.
    for (const auto &row : cases) {
        EXPECT_EQ(MeetingRenameSheet::validName(row.typed), row.saved) << row.typed.toStdString();
        sheet().nameField()->setText(row.typed);
        EXPECT_EQ(sheet().saveButton()->isEnabled(), row.saved.has_value()) << row.typed.toStdString();
        // isHidden() tells whether the hint itself was hidden, whatever the state of the windows
        // around it.
        EXPECT_EQ(!sheet().tooLongHint()->isHidden(), row.hint) << row.typed.toStdString();
    }
    EXPECT_EQ(sheet().tooLongHint()->text(), "Use 80 characters or fewer.");
}

TEST_F(RenameSheetTest, ReturnSavesTheNormalisedNameAndClosesEscapeSavesNothing)
{
    open(finishedMeeting());
    view().beginRename(speaker);
    sheet().nameField()->setText(QStringLiteral("  Grace   Hopper "));
    QTest::keyClick(sheet().nameField(), Qt::Key_Return);
    EXPECT_EQ(coordinator.calls, QStringList{"renameSpeaker:speaker-1:Grace Hopper"});
    ASSERT_TRUE(sheetCloses());

    view().beginRename(speaker);
    // A new sheet takes its text from the roster, not from what was typed last.
    EXPECT_EQ(sheet().nameField()->text(), "Speaker 1");
    sheet().nameField()->setText(QStringLiteral("Discarded"));
    QTest::keyClick(sheet().nameField(), Qt::Key_Escape);
    ASSERT_TRUE(sheetCloses());
    view().beginRename(speaker);
    EXPECT_EQ(sheet().nameField()->text(), "Speaker 1");

    // A blank name cannot be saved, so Return makes no call and leaves the sheet open; the one
    // call counted is the earlier save.
    sheet().nameField()->setText(QStringLiteral("   "));
    QTest::keyClick(sheet().nameField(), Qt::Key_Return);
    EXPECT_EQ(coordinator.calls.size(), 1);
    EXPECT_NE(view().renameSheet(), nullptr);
    QTest::mouseClick(sheet().cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(sheetCloses());
    EXPECT_EQ(coordinator.calls.size(), 1);
}

TEST_F(RenameSheetTest, TheLinkedEventsAttendeesAreOfferedAsNames)
{
    MeetingRecord record = finishedMeeting();
    CalendarEventSnapshot event;
    event.id = QStringLiteral("e1");
    // The second attendee has an address but no name and is left out, so four attendees give three
    // suggestions.
    event.attendees = {CalendarAttendee{QStringLiteral("a"), QStringLiteral("<i>Ada</i>"), std::nullopt, false},
                       CalendarAttendee{QStringLiteral("b"), std::nullopt, QStringLiteral("b@example.org"), false},
                       CalendarAttendee{QStringLiteral("c"), QStringLiteral("Grace Hopper"), std::nullopt, false},
                       CalendarAttendee{QStringLiteral("d"), QStringLiteral("Tom & Jerry"), std::nullopt, false}};
    record.calendarLink = event;
    open(record);
    view().beginRename(speaker);
    ASSERT_EQ(sheet().suggestions().size(), 3);
    EXPECT_EQ(sheet().suggestions()[0]->text(), "<i>Ada</i>");
    // A single ampersand in a button's text marks a shortcut key, so the label doubles it. The
    // tool tip and the name put in the field keep one.
    EXPECT_EQ(sheet().suggestions()[2]->text(), "Tom && Jerry");
    EXPECT_EQ(sheet().suggestions()[2]->toolTip(), "Tom & Jerry");
    sheet().suggestions()[2]->click();
    EXPECT_EQ(sheet().nameField()->text(), "Tom & Jerry");
    EXPECT_TRUE(texts(&sheet()).contains("Choose a name only if you recognize this voice."));

    sheet().suggestions()[1]->click();
    EXPECT_EQ(sheet().nameField()->text(), "Grace Hopper");
    EXPECT_NE(view().renameSheet(), nullptr);
    // Taking a suggestion only fills the field, replacing the earlier choice; saving still needs
    // Return.
    EXPECT_TRUE(coordinator.calls.isEmpty());
    QTest::keyClick(sheet().nameField(), Qt::Key_Return);
    EXPECT_EQ(coordinator.calls, QStringList{"renameSpeaker:speaker-1:Grace Hopper"});
}

// Return in the name field saves; on a button the user moved to by Tab it
// presses that one: Cancel closes the sheet unsaved, a suggestion fills the
// field and the sheet stays.
TEST_F(RenameSheetTest, ReturnOnATabbedButtonPressesIt)
{
    MeetingRecord record = finishedMeeting();
    CalendarEventSnapshot event;
    event.id = QStringLiteral("e1");
    event.attendees = {CalendarAttendee{QStringLiteral("a"), QStringLiteral("Grace Hopper"), std::nullopt, false}};
    record.calendarLink = event;
    open(record);
    struct Case {
        const char *name;
        std::function<QPushButton *()> button;
        bool closes;
        QString filled;
    };
    // The buttons are looked up by function because each case opens a new sheet. If there is no
    // suggestion, value(0) gives null and the check below stops the test.
    const std::vector<Case> cases{
        {"Cancel", [this] { return sheet().cancelButton(); }, true, {}},
        {"a suggestion", [this] { return sheet().suggestions().value(0); }, false, QStringLiteral("Grace Hopper")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        view().beginRename(speaker);
        // Tab starts from the focused widget, so the name field must have the focus first.
        ASSERT_TRUE(vrell::testing::waitWithin([this] { return sheet().nameField()->hasFocus(); }));
        QPushButton *target = test.button();
        ASSERT_NE(target, nullptr);
        // The bound of ten makes a button that Tab cannot reach fail the next check instead of
        // looping forever.
        for (int tabs = 0; tabs < 10 && QApplication::focusWidget() != target; ++tabs)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_TRUE(coordinator.calls.isEmpty());
        if (test.closes) {
            EXPECT_TRUE(sheetCloses());
        } else {
            EXPECT_EQ(sheet().nameField()->text(), test.filled);
            // The suggestion leaves the sheet open, so it is closed here without saving.
            QTest::keyClick(sheet().nameField(), Qt::Key_Escape);
            ASSERT_TRUE(sheetCloses());
        }
    }
}

} // namespace
} // namespace vrell
