/*
 * Checks the sheet in which a user edits the coach's guidance, along with the settings section
 * that opens it and its file chooser. The sheet works on a draft taken from the coach when it is
 * built; only a successful save hands the draft back. Most tests build a coach, then a sheet on
 * it, change the draft through the widgets and compare the sheet's draft with `coach->guidance()`.
 * Reference files are read in the background, so tests that import wait for the end before they
 * look at the draft or the error.
 */
#include "CoachFixture.h"
#include "FocusVisibility.h"
#include "UI/MeetingNotes/MeetingCoachGuidanceSheet.h"
#include "UI/MeetingNotes/MeetingCoachSettingsSection.h"
#include "UI/MeetingNotes/MeetingCoachTopicCard.h"
#include "WaitForEvent.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <sys/stat.h>

using namespace vrell;
using namespace vrell::testing;

namespace {

// Shown as long as the draft breaks a limit or has a half-filled entry; saving is disabled
// meanwhile.
const QString validationText = QStringLiteral(
    "Check the guidance limits and give every topic and reference a title and content.");
// Shown after a save that failed. Unlike the validation text it says nothing about the draft, so
// the next edit removes it.
const QString storageText = QStringLiteral(
    "Coach guidance could not be read or saved safely. Existing files have been kept.");

// Adds a sheet whose file chooser is replaced: a test puts paths into `m_chosen` and clicks the
// button, and no dialog opens.
class CoachGuidanceSheetTest : public CoachFixture {
public:
    // The chooser reads `m_chosen` at the moment of the click, so a test can change the choice
    // between clicks on the same sheet. It captures the fixture, and the sheet keeps a reference
    // to the coach's state, so the coach is declared before the sheet in every test.
    std::unique_ptr<MeetingCoachGuidanceSheet> makeSheet(LiveMeetingCoach &coach)
    {
        return std::make_unique<MeetingCoachGuidanceSheet>(coach, [this](QWidget *, qsizetype count) {
            m_offered.append(count);
            return m_chosen;
        });
    }

    // The file is closed, and so fully written, when `out` goes out of scope. The check is an
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    QString file(const QString &name, const QByteArray &bytes) const
    {
        const QString path = m_files.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }

    // Runs until the sheet reports the end of reading, whether files were added or an error was
    // set; the caller checks which.
    static void waitForImport(MeetingCoachGuidanceSheet &sheet)
    {
        EXPECT_TRUE(vrell::testing::waitWithin([&] { return !sheet.importing(); }, 20000));
    }

    // A hidden line counts as no problem, whatever text it still holds. `isHidden()` looks at the
    // line's own flag, so this works on sheets that were never shown.
    static QString problem(const MeetingCoachGuidanceSheet &sheet)
    {
        return sheet.problemLine()->isHidden() ? QString() : sheet.problemLine()->text();
    }

    // Selecting everything first makes the typed text replace the old one instead of adding to it.
    static void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    QTemporaryDir m_files;
    QStringList m_chosen;
    // The room left that the sheet passed to the chooser, one entry for each time it was asked.
    QList<qsizetype> m_offered;
};

} // namespace

// Follows a card through its three states: blank, which is allowed and dropped; partly filled,
// which blocks saving; and complete, which is saved.
TEST_F(CoachGuidanceSheetTest, BlankCardsAreDroppedAndHalfFilledOnesBlockSaving)
{
    const auto coach = makeCoach();
    const auto sheet = makeSheet(*coach);
    EXPECT_EQ(sheet->topicsCount()->text(), QStringLiteral("0/20"));
    sheet->addTopicButton()->click();
    ASSERT_EQ(sheet->topicCards().size(), 1);
    EXPECT_EQ(sheet->topicsCount()->text(), QStringLiteral("1/20"));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(problem(*sheet), QString());
    // The counter includes the blank card, but what would be saved does not.
    EXPECT_TRUE(sheet->guidanceToSave().topics.isEmpty());

    MeetingCoachTopicCard *card = sheet->topicCards().first();
    EXPECT_EQ(card->removeButton()->accessibleName(), QStringLiteral("Remove topic note"));
    EXPECT_EQ(card->noteEditor()->accessibleName(), QStringLiteral("Notes for topic"));
    type(card->titleField(), QStringLiteral("Budget"));
    type(card->keywordsField(), QStringLiteral("cost"));
    // The accessible names follow the title as it is typed, so that a screen reader can tell
    // several cards apart.
    EXPECT_EQ(card->removeButton()->accessibleName(), QStringLiteral("Remove topic Budget"));
    EXPECT_EQ(card->noteEditor()->accessibleName(), QStringLiteral("Notes for Budget"));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(problem(*sheet), validationText);
    // Spaces and line breaks alone do not count as a note, so the card is still half filled.
    card->noteEditor()->setPlainText(QStringLiteral("   \n"));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    card->noteEditor()->setPlainText(QStringLiteral("Keep it under 40k."));
    // The count includes the spaces and the full stop: "Keep it under 40k." has 18 characters.
    EXPECT_EQ(card->counter()->text(), QStringLiteral("18/1000 characters"));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(problem(*sheet), QString());

    // A second, untouched card is dropped on save.
    sheet->addTopicButton()->click();
    sheet->saveButton()->click();
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    ASSERT_EQ(coach->guidance().topics.size(), 1);
    EXPECT_EQ(coach->guidance().topics.first().title, QStringLiteral("Budget"));
    EXPECT_EQ(coach->guidance().topics.first().keywords, QStringLiteral("cost"));
    EXPECT_EQ(coach->message(), LiveMeetingCoach::savedMessage());
}

TEST_F(CoachGuidanceSheetTest, BriefCountFollowsCharactersAndLimitsDisableAdding)
{
    const auto coach = makeCoach();
    const auto sheet = makeSheet(*coach);
    // One character over the limit blocks saving; exactly 1000, tried next, is allowed.
    sheet->briefEditor()->setPlainText(QString(1001, QLatin1Char('b')));
    EXPECT_EQ(sheet->briefCount()->text(), QStringLiteral("1001/1000"));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(problem(*sheet), validationText);
    sheet->briefEditor()->setPlainText(QString(1000, QLatin1Char('b')));
    EXPECT_EQ(sheet->briefCount()->text(), QStringLiteral("1000/1000"));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(problem(*sheet), QString());
    // Characters are what a reader sees: one flag is one character.
    sheet->briefEditor()->setPlainText(QStringLiteral("\U0001F1E9\U0001F1EA"));
    // `QString::size()` would give 4 for this flag, as it is made of two code points with two
    // UTF-16 units each. A count based on it would refuse briefs that look short enough.
    EXPECT_EQ(sheet->briefCount()->text(), QStringLiteral("1/1000"));

    // Fills both lists to their limits, 20 topics and 5 references, so that neither add button has
    // room left.
    MeetingCoachGuidance full;
    for (int number = 0; number < 20; ++number)
        full.topics.append(topicNote(QStringLiteral("T%1").arg(number), {}, QStringLiteral("n")));
    for (int number = 0; number < 5; ++number)
        full.references.append({QUuid::createUuid(), QStringLiteral("R%1").arg(number), QStringLiteral("text")});
    coach->saveGuidance(full);
    // A new sheet is needed to see the saved lists, since the first one already has a draft of its
    // own.
    const auto fullSheet = makeSheet(*coach);
    EXPECT_EQ(fullSheet->topicsCount()->text(), QStringLiteral("20/20"));
    EXPECT_EQ(fullSheet->referencesCount()->text(), QStringLiteral("5/5"));
    EXPECT_FALSE(fullSheet->addTopicButton()->isEnabled());
    EXPECT_FALSE(fullSheet->addFilesButton()->isEnabled());
    fullSheet->referenceRemoveButtons().first()->click();
    EXPECT_EQ(fullSheet->referencesCount()->text(), QStringLiteral("4/5"));
    EXPECT_TRUE(fullSheet->addFilesButton()->isEnabled());
    // Removing from the draft leaves the saved guidance alone.
    EXPECT_EQ(coach->guidance().references.size(), 5);
}

TEST_F(CoachGuidanceSheetTest, FailedSaveKeepsTheDraftUntilTheNextEdit)
{
    const auto coach = makeCoach();
    const auto sheet = makeSheet(*coach);
    sheet->briefEditor()->setPlainText(QStringLiteral("Ask about dates."));
    // After this the coach refuses to store guidance, which makes the save below fail without
    // touching any files.
    coach->invalidate();
    sheet->saveButton()->click();
    // Rejected is also the result of a dialog that was never finished, so this shows that the
    // failed save did not accept the sheet.
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_EQ(sheet->errorMessage(), storageText);
    EXPECT_EQ(problem(*sheet), storageText);
    EXPECT_EQ(sheet->draft().brief, QStringLiteral("Ask about dates."));

    // One typed character is enough of an edit to remove the storage error.
    QTest::keyClicks(sheet->briefEditor(), QStringLiteral("!"));
    EXPECT_FALSE(sheet->errorMessage());
    EXPECT_EQ(problem(*sheet), QString());
    // Unless the draft itself is invalid.
    coach->invalidate();
    sheet->saveButton()->click();
    // The edit removes the storage error as before, but the new text has 1001 characters, so the
    // validation text takes its place.
    sheet->briefEditor()->setPlainText(QString(1001, QLatin1Char('x')));
    EXPECT_EQ(problem(*sheet), validationText);
}

TEST_F(CoachGuidanceSheetTest, RunningCoachIsNotedAndStoppedBySaving)
{
    const auto coach = makeCoach();
    coach->start(recording({QStringLiteral("hello")}), [] { return true; });
    const auto sheet = makeSheet(*coach);
    EXPECT_FALSE(sheet->runningNote()->isHidden());
    // Nothing was edited, yet saving still stops the running coach.
    sheet->saveButton()->click();
    EXPECT_FALSE(coach->isRunning());
    EXPECT_EQ(coach->message(), LiveMeetingCoach::savedMessage());
    const auto idle = makeSheet(*coach);
    EXPECT_TRUE(idle->runningNote()->isHidden());
}

// Return saves the sheet, but in the brief it is a new line, and on a
// button the user moved to by a key it presses that one: Cancel, reached by
// Backtab from Save, closes the sheet unsaved.
TEST_F(CoachGuidanceSheetTest, ReturnOnATabbedCancelClosesTheSheetUnsaved)
{
    const auto coach = makeCoach();
    const auto sheet = makeSheet(*coach);
    sheet->briefEditor()->setPlainText(QStringLiteral("Ask about the budget."));
    // Focus and key handling depend on an active window, so the sheet has to be really shown here,
    // unlike in tests that only click.
    ASSERT_TRUE(showActive(*sheet));
    sheet->briefEditor()->setFocus(Qt::OtherFocusReason);
    sheet->briefEditor()->moveCursor(QTextCursor::End);
    QTest::keyClick(sheet->briefEditor(), Qt::Key_Return);
    EXPECT_EQ(sheet->briefEditor()->toPlainText(), QStringLiteral("Ask about the budget.\n"));
    ASSERT_TRUE(sheet->isVisible());
    sheet->saveButton()->setFocus(Qt::OtherFocusReason);
    // Going back from Save must land on Cancel; the next key press relies on this tab order.
    QTest::keyClick(sheet->saveButton(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), sheet->cancelButton());
    QTest::keyClick(sheet->cancelButton(), Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    // The draft held a brief, but closing through Cancel must not pass it to the coach.
    EXPECT_TRUE(coach->guidance().brief.isEmpty());
}

TEST_F(CoachGuidanceSheetTest, ImportAddsAllChosenFilesOrNone)
{
    const auto coach = makeCoach();
    // Three of the five possible references leave room for two.
    MeetingCoachGuidance three;
    for (int number = 0; number < 3; ++number)
        three.references.append({QUuid::createUuid(), QStringLiteral("R%1").arg(number), QStringLiteral("text")});
    coach->saveGuidance(three);
    const auto sheet = makeSheet(*coach);

    // Three files chosen with room for two: nothing is read.
    m_chosen = {file(QStringLiteral("a.txt"), "a"), file(QStringLiteral("b.txt"), "b"),
                file(QStringLiteral("c.txt"), "c")};
    sheet->addFilesButton()->click();
    // The chooser was told the room left, 5 - 3 = 2. It returned three paths all the same, so the
    // sheet has to check the number itself.
    EXPECT_EQ(m_offered, QList<qsizetype>{2});
    EXPECT_FALSE(sheet->importing());
    EXPECT_EQ(sheet->errorMessage(), QStringLiteral("Choose at most 2 more reference files."));

    // A good file beside a bad one: none of them is added.
    m_chosen = {file(QStringLiteral("good.txt"), "fine"), file(QStringLiteral("bad.txt"), QByteArray("x\0y", 3))};
    // The bad file's bytes are given with their length, 3, because QByteArray would otherwise stop
    // at the zero byte and the file would be a valid "x".
    sheet->addFilesButton()->click();
    EXPECT_TRUE(sheet->importing());
    // The message about too many files goes away as soon as a new import starts, not when it ends.
    EXPECT_FALSE(sheet->errorMessage());
    waitForImport(*sheet);
    EXPECT_EQ(sheet->errorMessage(), QStringLiteral("bad.txt must contain readable UTF-8 text."));
    // The good file comes first in the list and is still left out, so files are added only after
    // all of them have been read.
    EXPECT_EQ(sheet->draft().references.size(), 3);

    // Cancelling the chooser keeps the message.
    m_chosen.clear();
    sheet->addFilesButton()->click();
    EXPECT_EQ(sheet->errorMessage(), QStringLiteral("bad.txt must contain readable UTF-8 text."));

    // Titles come from the file names with their extension, and the text is kept exactly,
    // including the line breaks at both ends.
    m_chosen = {file(QStringLiteral("one.md"), "\nfirst\n"), file(QStringLiteral("two.txt"), "second")};
    sheet->addFilesButton()->click();
    waitForImport(*sheet);
    EXPECT_FALSE(sheet->errorMessage());
    // 3 + 2 = 5 fills the list, in the order chosen, behind the references that were there before.
    ASSERT_EQ(sheet->draft().references.size(), 5);
    EXPECT_EQ(sheet->draft().references.at(3).title, QStringLiteral("one.md"));
    EXPECT_EQ(sheet->draft().references.at(3).text, QStringLiteral("\nfirst\n"));
    EXPECT_EQ(sheet->draft().references.at(4).title, QStringLiteral("two.txt"));
    EXPECT_EQ(sheet->referencesCount()->text(), QStringLiteral("5/5"));
    EXPECT_FALSE(sheet->addFilesButton()->isEnabled());
}

TEST_F(CoachGuidanceSheetTest, WhileImportingOnlyCancelClosesTheSheet)
{
    const auto coach = makeCoach();
    const auto sheet = makeSheet(*coach);
    sheet->show();
    const QString fifo = m_files.filePath(QStringLiteral("pipe.txt"));
    // Opening a named pipe for reading normally blocks until someone writes to it, and nobody does
    // here. An import that simply opened the path would never end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    m_chosen = {fifo};
    sheet->addFilesButton()->click();
    // The import's end is handled later by the event loop, so right after the click the sheet is
    // certain to be busy.
    ASSERT_TRUE(sheet->importing());
    EXPECT_EQ(sheet->addFilesButton()->text(), QStringLiteral("Reading files…"));
    EXPECT_FALSE(sheet->addFilesButton()->isEnabled());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_TRUE(sheet->cancelButton()->isEnabled());

    // Both ways of closing without a button are refused: Escape has no effect, and `close()`
    // returns false because the close event is ignored.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->close());
    EXPECT_TRUE(sheet->isVisible());

    // The pipe is refused at once instead of waiting for a writer.
    waitForImport(*sheet);
    EXPECT_EQ(sheet->errorMessage(), QStringLiteral("pipe.txt must be a text file of 64 KB or less."));
    EXPECT_EQ(sheet->addFilesButton()->text(), QStringLiteral("Add text files…"));

    // `m_chosen` still holds the pipe, so this starts a second import, to be interrupted by
    // Cancel.
    sheet->addFilesButton()->click();
    ASSERT_TRUE(sheet->importing());
    sheet->cancelButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    // Cancel closes the sheet without waiting for the read. The import has to end before the sheet
    // is destroyed and the guidance is checked.
    waitForImport(*sheet);
    EXPECT_TRUE(coach->guidance().references.isEmpty());
}

TEST_F(CoachGuidanceSheetTest, SettingsSectionCountsFollowOnlySavedGuidance)
{
    const auto coach = makeCoach();
    // The section gets a chooser that returns nothing, since no files are picked in this test.
    MeetingCoachSettingsSection section(*coach, [](QWidget *, qsizetype) { return QStringList(); });
    EXPECT_EQ(section.countsText()->text(), QStringLiteral("0 topic notes · 0 reference files"));
    EXPECT_EQ(section.editButton()->accessibleName(), QStringLiteral("Edit coach guidance"));
    EXPECT_EQ(section.footer()->text(),
              QStringLiteral("Start the coach from a live meeting for short suggestions. Guidance, selected reference "
                             "text and coaching stay on this Mac. The coach never starts recording."));

    section.editButton()->click();
    MeetingCoachGuidanceSheet *sheet = section.guidanceSheet();
    ASSERT_TRUE(sheet);
    sheet->addTopicButton()->click();
    MeetingCoachTopicCard *card = sheet->topicCards().first();
    type(card->titleField(), QStringLiteral("Dates"));
    card->noteEditor()->setPlainText(QStringLiteral("Launch is in May."));
    // The topic is complete in the draft by now, but the section counts what the coach has saved.
    EXPECT_EQ(section.countsText()->text(), QStringLiteral("0 topic notes · 0 reference files"));
    sheet->saveButton()->click();
    EXPECT_EQ(section.countsText()->text(), QStringLiteral("1 topic notes · 0 reference files"));
    // The section lets go of the closed sheet only once the event loop runs.
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return !section.guidanceSheet(); }));

    m_model->unavailable = QStringLiteral("The local coach needs a language model. Meeting notes still work.");
    // The test changed the model directly, so the section is told to read its state again.
    section.refresh();
    EXPECT_EQ(section.footer()->text(), *m_model->unavailable);
    // Here the footer changes without a refresh, and the ended session wins over the model's
    // message, which is still set.
    coach->invalidate();
    EXPECT_EQ(section.footer()->text(), QStringLiteral("This account session ended."));
    // The sheet can still be opened after the session ended; it is the save that fails and leaves
    // the sheet open with its error.
    section.editButton()->click();
    ASSERT_TRUE(section.guidanceSheet());
    section.guidanceSheet()->saveButton()->click();
    EXPECT_EQ(section.guidanceSheet()->errorMessage(), storageText);
}

TEST_F(CoachGuidanceSheetTest, FileChooserOffersTheRoomLeft)
{
    // The dialog is only built, never run, so its texts and mode can be read without user input.
    // The 2 is the room left and appears in the message.
    const auto dialog = MeetingCoachGuidanceSheet::fileDialog(nullptr, 2);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose coach reference files"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Add references"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    const auto *message = dialog->findChild<QLabel *>(QStringLiteral("referenceFilesMessage"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), QStringLiteral("Choose up to 2 UTF-8 .txt or .md files, up to 64 KB each."));

    // Both extensions, whatever their case, pass the filter; others do not.
    const QString filter = dialog->nameFilters().join(QLatin1Char(' '));
    for (const char *pattern : {"*.txt", "*.TXT", "*.md", "*.MD"})
        EXPECT_TRUE(filter.contains(QLatin1String(pattern))) << pattern;
}
