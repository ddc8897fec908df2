/*
 * Drives the sheet that sends a meeting's action items to Reminders, from opening it on the
 * summary tab to reading the result. The fixture's coordinator supplies the lists and the write
 * result and records each request, so a test sets its answer first, clicks, waits with
 * operationEnds() and then reads the sheet. Calling hold() before a click keeps the operation
 * pending until release(), which lets a test look at the state in between. The checked items are
 * also visible as ids in the view's selectedActions().
 */
#include "MeetingDetailFixture.h"
#include "UI/MeetingNotes/MeetingRemindersSheet.h"
#include "WaitForEvent.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

namespace vrell {
namespace {

using namespace testing;

class RemindersSheetTest : public MeetingDetailFixture {
protected:
    void SetUp() override
    {
        // The same items go into the record, so their ids address the check boxes, notes and
        // outcomes in the tests. The second and third carry a grounding that makes the sheet doubt
        // their owner.
        items = {actionItem(QStringLiteral("Send the deck")),
                 actionItem(QStringLiteral("Book a room"), MeetingGrounding::unbacked),
                 actionItem(QStringLiteral("Call the venue"), MeetingGrounding::unchecked),
                 actionItem(QStringLiteral("Write it up"))};
        MeetingRecord record = finishedMeeting();
        MeetingNotes notes;
        notes.actionItems = items;
        record.notes = notes;
        coordinator.lists = {{QStringLiteral("l1"), QStringLiteral("Work"), QStringLiteral("Local")},
                             {QStringLiteral("l2"), QStringLiteral("Home"), QStringLiteral("Local")}};
        open(record);
    }

    // Asks the view each time, so after a reopening it gives the new sheet. It dereferences the
    // pointer and therefore needs an open sheet.
    MeetingRemindersSheet &sheet() { return *view().remindersSheet(); }

    // Opens the sheet from the summary tab and waits for the lists.
    MeetingRemindersSheet &openLoaded()
    {
        QTest::mouseClick(tab().remindersButton(), Qt::LeftButton);
        // The check boxes are disabled while the lists load, and click() does nothing on a
        // disabled button, so tests must not go on before this.
        EXPECT_TRUE(operationEnds());
        return sheet();
    }

    // Each click toggles, so this checks everything only when nothing is checked yet.
    void checkAll()
    {
        for (const MeetingActionItem &item : items)
            sheet().checkBox(item.id)->click();
    }

    // Without an error the sheet has to supply its own wording for a failed item.
    static MeetingReminderOutcome outcome(const QUuid &id, MeetingReminderDisposition disposition,
                                          std::optional<QString> error = std::nullopt)
    {
        return {id, std::nullopt, disposition, std::move(error)};
    }

    QList<MeetingActionItem> items;
};

TEST_F(RemindersSheetTest, OpensCleanAndLoadsTheListsWithoutChoosingOne)
{
    // Held before the click, so that the checks up to release() see the sheet while it is still
    // loading.
    coordinator.hold();
    QTest::mouseClick(tab().remindersButton(), Qt::LeftButton);
    ASSERT_NE(view().remindersSheet(), nullptr);
    EXPECT_EQ(sheet().size(), QSize(500, 500));
    EXPECT_TRUE(texts(&sheet()).contains("Loading lists\u2026"));
    EXPECT_FALSE(sheet().checkBox(items[0].id)->isEnabled());
    EXPECT_FALSE(sheet().addButton()->isEnabled());
    EXPECT_EQ(sheet().addButton()->text(), "Add reminders");
    EXPECT_EQ(sheet().addButton()->accessibleName(), "Add 0 selected actions to Reminders");
    EXPECT_EQ(sheet().closeButton()->text(), "Cancel");

    coordinator.release();
    ASSERT_TRUE(operationEnds());
    QComboBox *picker = sheet().picker();
    // The placeholder at index 0 plus the two lists; while it is current, listID() is empty.
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), "Choose a list");
    EXPECT_EQ(picker->itemText(1), "Work \u00B7 Local");
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(sheet().listID(), QString());
    EXPECT_EQ(sheet().notesOf(items[0].id), QStringList());
    EXPECT_EQ(sheet().notesOf(items[1].id), QStringList{"Owner not verified"});
    EXPECT_EQ(sheet().notesOf(items[2].id), QStringList{"Owner not verified"});
}

TEST_F(RemindersSheetTest, TheAddButtonCountsCheckedItemsAndWaitsForAList)
{
    openLoaded();
    sheet().checkBox(items[0].id)->click();
    EXPECT_EQ(sheet().addButton()->text(), "Add 1");
    sheet().checkBox(items[1].id)->click();
    EXPECT_EQ(sheet().addButton()->text(), "Add 2");
    EXPECT_EQ(sheet().addButton()->accessibleName(), "Add 2 selected actions to Reminders");
    // Two items are checked, but without a list there is nowhere to add them.
    EXPECT_FALSE(sheet().addButton()->isEnabled());
    sheet().chooseList(QStringLiteral("l2"));
    EXPECT_TRUE(sheet().addButton()->isEnabled());
    // A second click unchecks. The list stays chosen, so the empty selection alone disables the
    // button again.
    sheet().checkBox(items[0].id)->click();
    sheet().checkBox(items[1].id)->click();
    EXPECT_EQ(sheet().addButton()->text(), "Add reminders");
    EXPECT_FALSE(sheet().addButton()->isEnabled());
}

TEST_F(RemindersSheetTest, AResultKeepsOnlyTheFailedItemsCheckedWithTheirReasons)
{
    openLoaded();
    checkAll();
    sheet().chooseList(QStringLiteral("l1"));
    coordinator.writeResult = MeetingReminderWriteResult{
        {outcome(items[0].id, MeetingReminderDisposition::created),
         outcome(items[1].id, MeetingReminderDisposition::alreadyExists),
         outcome(items[2].id, MeetingReminderDisposition::failed,
                 QStringLiteral("Could not confirm this reminder was saved. Disk full Retry checks for an existing "
                                "copy first.")),
         outcome(items[3].id, MeetingReminderDisposition::created)}};
    QTest::mouseClick(sheet().addButton(), Qt::LeftButton);
    // The request is recorded during the click itself, before the operation ends.
    EXPECT_EQ(coordinator.calls.last(), "addReminders:l1");
    EXPECT_EQ(coordinator.written.size(), 4);
    ASSERT_TRUE(operationEnds());

    EXPECT_EQ(sheet().resultMessage(), "2 added \u00B7 1 already in Reminders \u00B7 1 need retry");
    EXPECT_EQ(sheet().resultLabel()->accessibleName(),
              "Reminders result: 2 added \u00B7 1 already in Reminders \u00B7 1 need retry");
    // Created and already existing items both count as done and lose their check; only the failed
    // one stays selected, ready for a retry with the same button.
    EXPECT_EQ(view().selectedActions(), QSet<QUuid>{items[2].id});
    EXPECT_TRUE(sheet().checkBox(items[2].id)->isChecked());
    EXPECT_FALSE(sheet().checkBox(items[0].id)->isChecked());
    EXPECT_TRUE(
        sheet()
            .notesOf(items[2].id)
            .contains("Could not confirm this reminder was saved. Disk full Retry checks for an existing copy first."));
    EXPECT_EQ(sheet().notesOf(items[0].id), QStringList());
    EXPECT_EQ(sheet().addButton()->text(), "Add 1");
    EXPECT_EQ(sheet().closeButton()->text(), "Done");

    // A retry whose failure has no text of its own.
    coordinator.writeResult = MeetingReminderWriteResult{{outcome(items[2].id, MeetingReminderDisposition::failed)}};
    QTest::mouseClick(sheet().addButton(), Qt::LeftButton);
    // The retry sends the remaining item alone, so those already added are not written twice.
    EXPECT_EQ(coordinator.written, QSet<QUuid>{items[2].id});
    ASSERT_TRUE(operationEnds());
    EXPECT_TRUE(sheet().notesOf(items[2].id).contains("This action could not be saved. Select it to retry."));

    coordinator.writeResult = MeetingReminderWriteResult{
        {outcome(items[2].id, MeetingReminderDisposition::alreadyExists)}};
    QTest::mouseClick(sheet().addButton(), Qt::LeftButton);
    ASSERT_TRUE(operationEnds());
    // The counts cover this last write only, not the sum of all three, and zero counts are still
    // spelled out.
    EXPECT_EQ(sheet().resultMessage(), "0 added \u00B7 1 already in Reminders \u00B7 0 need retry");
    EXPECT_TRUE(view().selectedActions().isEmpty());
    EXPECT_EQ(sheet().addButton()->text(), "Add reminders");
    EXPECT_FALSE(sheet().addButton()->isEnabled());
}

TEST_F(RemindersSheetTest, ReturnAddsTheCheckedItemsOnceAListIsChosen)
{
    openLoaded();
    sheet().checkBox(items[1].id)->click();
    // Return obeys the same condition as the button: an item is checked but no list is chosen, so
    // no write may start.
    QTest::keyClick(&sheet(), Qt::Key_Return);
    EXPECT_FALSE(coordinator.calls.last().startsWith("addReminders"));
    sheet().chooseList(QStringLiteral("l2"));
    QTest::keyClick(&sheet(), Qt::Key_Return);
    EXPECT_EQ(coordinator.calls.last(), "addReminders:l2");
    EXPECT_EQ(coordinator.written, QSet<QUuid>{items[1].id});
    EXPECT_TRUE(operationEnds());
}

TEST_F(RemindersSheetTest, AWriteWithoutResultShowsTheReasonAndKeepsTheChecks)
{
    openLoaded();
    checkAll();
    sheet().chooseList(QStringLiteral("l1"));
    // No writeResult is set, so the write ends without outcomes. Nothing is known about any item,
    // and all four stay checked for another try.
    QTest::mouseClick(sheet().addButton(), Qt::LeftButton);
    ASSERT_TRUE(operationEnds());
    EXPECT_EQ(sheet().resultMessage(), "The actions could not be confirmed. Try again to check for existing copies.");
    EXPECT_EQ(view().selectedActions().size(), 4);

    // When the coordinator gives a status, it replaces the general sentence.
    coordinator.status = QStringLiteral(
        "The selected Reminders list is unavailable or read-only. Choose a writable list.");
    QTest::mouseClick(sheet().addButton(), Qt::LeftButton);
    ASSERT_TRUE(operationEnds());
    EXPECT_EQ(sheet().resultMessage(), *coordinator.status);
    EXPECT_EQ(sheet().closeButton()->text(), "Done");
}

TEST_F(RemindersSheetTest, WithoutListsTheSheetSaysWhy)
{
    // The lists are fetched when the sheet opens, so clearing them after SetUp() is early enough.
    coordinator.lists.clear();
    openLoaded();
    EXPECT_EQ(sheet().destinationMessage(),
              "No writable lists are available. Create a list in Reminders, then try again.");
    const QString refused = QStringLiteral("Allow Reminders access to choose a list and add action items.");
    coordinator.status = refused;
    // The sheet is already open; publishing makes it take up the new status.
    coordinator.publish();
    EXPECT_EQ(sheet().destinationMessage(), refused);
    sheet().checkBox(items[0].id)->click();
    EXPECT_FALSE(sheet().addButton()->isEnabled());
}

TEST_F(RemindersSheetTest, EscapeDuringAWriteCancelsItAndTheNextOpeningIsClean)
{
    openLoaded();
    checkAll();
    sheet().chooseList(QStringLiteral("l1"));
    coordinator.hold();
    QTest::mouseClick(sheet().addButton(), Qt::LeftButton);
    EXPECT_EQ(view().operationKind(), QStringLiteral("reminders"));
    EXPECT_TRUE(sheet().addingIndicator()->isVisible());
    EXPECT_FALSE(sheet().picker()->isEnabled());
    // Becomes null when the sheet is really deleted, which may happen some time after Escape. A
    // plain pointer would be left dangling.
    QPointer<MeetingRemindersSheet> first = view().remindersSheet();
    QTest::keyClick(first.data(), Qt::Key_Escape);
    ASSERT_TRUE(coordinator.writeToken.has_value());
    EXPECT_TRUE(coordinator.writeToken->isCancelled());
    EXPECT_FALSE(view().hasOperation());
    ASSERT_TRUE(vrell::testing::waitWithin([&first] { return first.isNull(); }));
    // The held write now finishes with a success for the first item. This late result belongs to a
    // cancelled operation and must not show up in the sheet opened next.
    coordinator.writeResult = MeetingReminderWriteResult{{outcome(items[0].id, MeetingReminderDisposition::created)}};
    coordinator.release();

    openLoaded();
    EXPECT_TRUE(view().selectedActions().isEmpty());
    EXPECT_EQ(sheet().listID(), QString());
    EXPECT_FALSE(sheet().resultMessage().has_value());
    EXPECT_TRUE(sheet().failures().isEmpty());
    EXPECT_EQ(sheet().closeButton()->text(), "Cancel");
    EXPECT_EQ(sheet().addButton()->text(), "Add reminders");
    EXPECT_FALSE(sheet().addButton()->isEnabled());
}

} // namespace
} // namespace vrell
