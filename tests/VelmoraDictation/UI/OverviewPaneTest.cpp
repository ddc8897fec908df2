/*
 * Checks the settings pane that sums up whether dictation can run: the readiness title, the
 * permission and model rows, the last dictation and a scratchpad for trying it out. Each test sets
 * the desktop, dictation and settings doubles, builds a page over them and reads the result from
 * the visible texts and named child widgets. Later changes reach the page by dictation.publish(),
 * by a changed setting or by the page's own regular check of the permissions. The scratchpad text
 * belongs to the fixture and is shared with the page, which shows it when built and writes edits
 * back to it.
 */
#include "FocusVisibility.h"
#include "SettingsFixture.h"
#include "UI/Brand/KeyboardAccess.h"
#include "UI/Settings/OverviewSettings.h"
#include "UI/Settings/ScratchpadTextEditor.h"
#include "WaitForEvent.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace vrell::testing {
namespace {

// Adds the page and its scratchpad text to the settings doubles. Pages are locals of the tests and
// so are destroyed before the fixture's members that they work on.
class OverviewPaneTest : public SettingsFixture {
protected:
    // Builds the page from the doubles as they are at the call, so a test sets its starting state
    // first. The page is shown at once, and the caller owns it.
    std::unique_ptr<OverviewSettings> makePage()
    {
        auto page = std::make_unique<OverviewSettings>(dictation, desktop, scratchpad);
        page->show();
        return page;
    }

    // Joins the texts visible in the model row with "|", so that one comparison covers their
    // wording, their order and the absence of others. The row must exist, as the search result is
    // dereferenced.
    QString modelRowTexts(const QWidget &page) const
    {
        return shownTexts(*page.findChild<QWidget *>(QStringLiteral("modelRow"))).join(QLatin1Char('|'));
    }

    // Outlives the page, which keeps writing to it. Tests read it to see what would remain after
    // the page is gone.
    QString scratchpad;
};

TEST_F(OverviewPaneTest, TheReadinessTitleFollowsPermissionsModelAndKey)
{
    struct Case {
        PermissionStatus microphone;
        PermissionStatus accessibility;
        TranscriberState state;
        bool listening;
        const char *title;
        bool ready;
    };
    // Each row after the first breaks one condition, except the third, where the key is not
    // listening either: a missing permission outranks it, and the title stays "Finish setting up".
    // The key gets a title of its own when everything else is in order.
    const QList<Case> cases{
        {PermissionStatus::Granted, PermissionStatus::Granted, TranscriberState::ready(), true, "Ready to dictate",
         true},
        {PermissionStatus::Denied, PermissionStatus::Granted, TranscriberState::ready(), true, "Finish setting up",
         false},
        {PermissionStatus::Granted, PermissionStatus::Denied, TranscriberState::ready(), false, "Finish setting up",
         false},
        {PermissionStatus::Granted, PermissionStatus::Granted, TranscriberState::loading(), true, "Finish setting up",
         false},
        {PermissionStatus::Granted, PermissionStatus::Granted, TranscriberState::ready(), false,
         "Dictation key isn't listening", false},
    };
    for (const Case &testCase : cases) {
        desktop.microphone = testCase.microphone;
        desktop.accessibility = testCase.accessibility;
        dictation.state = testCase.state;
        dictation.shortcutActive = testCase.listening;
        // A new page for every row, so the title comes from the starting state and not from an
        // update.
        const auto page = makePage();
        SCOPED_TRACE(testCase.title);
        EXPECT_EQ(page->readinessTitle(), QString::fromUtf8(testCase.title));
        EXPECT_EQ(page->ready(), testCase.ready);
        EXPECT_TRUE(shows(*page, QString::fromUtf8(testCase.title)));
        // The glyph is created for the ready state alone; it must be absent otherwise, not just
        // hidden.
        EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("readyGlyph")) != nullptr, testCase.ready);
        // There are two hints for three titles: the silent key shares the advice to check the
        // settings below.
        EXPECT_TRUE(shows(*page,
                          testCase.ready ? QStringLiteral("Hold Left ⌥, speak, then release to insert your words.")
                                         : QStringLiteral("Check microphone access, the voice model and your dictation "
                                                          "key below.")));
    }
}

TEST_F(OverviewPaneTest, ThePollNoticesAWithdrawnPermission)
{
    const auto page = makePage();
    EXPECT_EQ(page->readinessTitle(), QStringLiteral("Ready to dictate"));
    auto *row = page->findChild<QWidget *>(QStringLiteral("accessibilityRow"));
    EXPECT_EQ(button(*row, QStringLiteral("Allow access")), nullptr);

    // Nothing is published and no poll is called, so the page has to find the change by its own
    // regular check, hence the wait.
    desktop.accessibility = PermissionStatus::Denied;
    ASSERT_TRUE(vrell::testing::waitWithin(
        [&] { return page->readinessTitle() == QStringLiteral("Finish setting up"); }, 5000));
    // A lower bound, because the number of checks made during the wait depends on timing.
    EXPECT_GE(desktop.permissionRechecks, 1);
    EXPECT_TRUE(shows(*page, QStringLiteral("Finish setting up")));
    // Fetched again, since the row found earlier may have been replaced when the permission
    // changed.
    row = page->findChild<QWidget *>(QStringLiteral("accessibilityRow"));
    QAbstractButton *allow = button(*row, QStringLiteral("Allow access"));
    ASSERT_NE(allow, nullptr);
    allow->click();
    EXPECT_EQ(desktop.openedSettings, QList<SystemSettingsPane>{SystemSettingsPane::accessibility});
}

// Where the desktop grants typing through its own dialog, the row asks it.
TEST_F(OverviewPaneTest, TheTypingRowAsksTheDesktopWhereItsDialogGrantsTyping)
{
    desktop.accessibility = PermissionStatus::Denied;
    desktop.typingConsent = true;
    const auto page = makePage();
    button(*page->findChild<QWidget *>(QStringLiteral("accessibilityRow")), QStringLiteral("Allow access"))->click();
    // One request to the desktop and no opened settings: the same button as in the test before,
    // with another effect because of typingConsent.
    EXPECT_EQ(desktop.typingAccessRequests, 1);
    EXPECT_TRUE(desktop.openedSettings.isEmpty());
}

TEST_F(OverviewPaneTest, TheMicrophoneRowAsksFirstAndThenOpensTheSettings)
{
    desktop.microphone = PermissionStatus::NotDetermined;
    // The answer that the request will bring. It is a refusal, so the button stays and its second
    // use can be tested.
    desktop.microphoneAfterRequest = PermissionStatus::Denied;
    const auto page = makePage();
    button(*page->findChild<QWidget *>(QStringLiteral("microphoneRow")), QStringLiteral("Allow access"))->click();
    // The request is answered later through the event loop. The second click must come after that,
    // or the page would still take the permission for undecided.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return page->microphone() == PermissionStatus::Denied; }));
    EXPECT_EQ(desktop.microphoneRequests, 1);
    EXPECT_TRUE(desktop.openedSettings.isEmpty());
    button(*page->findChild<QWidget *>(QStringLiteral("microphoneRow")), QStringLiteral("Allow access"))->click();
    // The count stays at 1: once refused, the click opens the settings instead of asking again.
    EXPECT_EQ(desktop.microphoneRequests, 1);
    EXPECT_EQ(desktop.openedSettings, QList<SystemSettingsPane>{SystemSettingsPane::microphone});
}

TEST_F(OverviewPaneTest, TheModelRowFollowsTheEngineState)
{
    // The expected row text is given as modelRowTexts() joins it, and an empty action means that
    // the row has no button.
    struct Case {
        TranscriberState state;
        bool preparing;
        bool downloaded;
        RecognitionMode mode;
        QString texts;
        QString action;
    };
    // What the row offers depends on more than the engine state. A missing model is prepared if
    // its files are on disk and downloaded if not, with a size that follows the recognition mode.
    // The progress is cut off, not rounded: 0.426 gives 42.6 and is shown as 42%.
    const QList<Case> cases{
        {TranscriberState::modelMissing(), false, true, RecognitionMode::Fast, QStringLiteral("Voice model"),
         QStringLiteral("Prepare model")},
        {TranscriberState::modelMissing(), false, false, RecognitionMode::Fast,
         QStringLiteral("Voice model|About 500 MB to download once. Audio is processed on your Mac."),
         QStringLiteral("Download model")},
        {TranscriberState::modelMissing(), false, false, RecognitionMode::Multilingual,
         QStringLiteral("Voice model|About 650 MB to download once. Audio is processed on your Mac."),
         QStringLiteral("Download model")},
        {TranscriberState::downloading(0.426), false, false, RecognitionMode::Fast,
         QStringLiteral("Voice model|Downloading 42%"), QString()},
        {TranscriberState::loading(), false, true, RecognitionMode::Fast, QStringLiteral("Voice model"),
         QStringLiteral("Load voice model")},
        {TranscriberState::loading(), true, true, RecognitionMode::Fast, QStringLiteral("Voice model|Preparing…"),
         QString()},
        {TranscriberState::failed(QStringLiteral("No space left")), false, false, RecognitionMode::Fast,
         QStringLiteral("Voice model|No space left"), QStringLiteral("Download model")},
        {TranscriberState::ready(), false, true, RecognitionMode::Fast, QStringLiteral("Voice model|Ready offline"),
         QString()},
    };
    // One page serves all rows, so every row also checks that the texts and the button of the one
    // before it are gone.
    const auto page = makePage();
    for (const Case &testCase : cases) {
        dictation.state = testCase.state;
        dictation.preparing = testCase.preparing;
        dictation.downloaded = testCase.downloaded;
        settings.setRecognitionMode(testCase.mode);
        // The fields of the double change silently; this makes the page read them, after all four
        // values are in place.
        dictation.publish();
        SCOPED_TRACE(testCase.texts.toStdString());
        EXPECT_EQ(modelRowTexts(*page), testCase.texts);
        auto *action = page->findChild<QPushButton *>(QStringLiteral("modelAction"));
        // A missing button counts as an empty text, which matches the rows without an action.
        EXPECT_EQ(action ? action->text() : QString(), testCase.action);
    }
    // The table ends with the ready state, so the download is set again to bring the bar back.
    dictation.state = TranscriberState::downloading(0.426);
    dictation.publish();
    auto *bar = page->findChild<QWidget *>(QStringLiteral("modelRow"))->findChild<QProgressBar *>();
    ASSERT_NE(bar, nullptr);
    // The bar counts in thousandths, finer than the text: 0.426 is 426 here and 42% in the row.
    EXPECT_EQ(bar->value(), 426);

    dictation.state = TranscriberState::modelMissing();
    dictation.publish();
    page->findChild<QPushButton *>(QStringLiteral("modelAction"))->click();
    EXPECT_EQ(dictation.modelPreparations, 1);
}

TEST_F(OverviewPaneTest, TheLastDictationCardOffersTheUndeliveredText)
{
    const auto page = makePage();
    auto *card = page->findChild<QWidget *>(QStringLiteral("lastDictation"));
    // The card exists from the start and is hidden while there is nothing to report, so the same
    // pointer can be used throughout the test.
    EXPECT_FALSE(card->isVisibleTo(page.get()));

    dictation.status = QStringLiteral("Inserted.");
    dictation.publish();
    EXPECT_TRUE(card->isVisibleTo(page.get()));
    EXPECT_TRUE(shows(*card, QStringLiteral("Inserted.")));
    EXPECT_EQ(card->findChild<QPushButton *>(QStringLiteral("copyLastDictation")), nullptr);

    // needsCopy alone is not enough: without a transcription there is nothing to copy, and the
    // button must not appear.
    dictation.needsCopy = true;
    dictation.publish();
    EXPECT_EQ(card->findChild<QPushButton *>(QStringLiteral("copyLastDictation")), nullptr);

    dictation.status = QStringLiteral("Couldn't type into the app. Copy it below.");
    // Looks like markup on purpose. A QLabel left to detect the format would show "meet" in bold
    // and drop the tags, so the label must be set to plain text.
    dictation.lastText = QStringLiteral("<b>meet</b> at noon");
    dictation.publish();
    auto *shown = card->findChild<QLabel *>(QStringLiteral("lastTranscription"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), QStringLiteral("<b>meet</b> at noon"));
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    card->findChild<QPushButton *>(QStringLiteral("copyLastDictation"))->click();
    // The clipboard gets the dictated text exactly, tags included.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("<b>meet</b> at noon"));
}

TEST_F(OverviewPaneTest, TheScratchpadCountsWordsAndCopies)
{
    struct Case {
        QString text;
        QString count;
        bool enabled;
    };
    // The buttons follow whether the field is empty, not the word count: three spaces are 0 words
    // but can still be cleared and copied. Runs of blanks, line breaks, tabs and the em space
    // U+2003 each separate words once.
    const QList<Case> cases{
        {QString(), QStringLiteral("0 words"), false},
        {QStringLiteral("   "), QStringLiteral("0 words"), true},
        {QStringLiteral("  one   two\nthree  "), QStringLiteral("3 words"), true},
        {QStringLiteral("tab\tseparated\u2003em-space"), QStringLiteral("3 words"), true},
    };
    const auto page = makePage();
    auto *editor = page->findChild<ScratchpadTextEditor *>();
    for (const Case &testCase : cases) {
        editor->setPlainText(testCase.text);
        // Written back on every change, without the page being closed or asked to save.
        EXPECT_EQ(scratchpad, testCase.text);
        EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("wordCount"))->text(), testCase.count);
        EXPECT_EQ(button(*page, QStringLiteral("Clear"))->isEnabled(), testCase.enabled);
        EXPECT_EQ(button(*page, QStringLiteral("Copy text"))->isEnabled(), testCase.enabled);
    }

    // The text of the last row is still in the editor, so the button is enabled.
    button(*page, QStringLiteral("Copy text"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), scratchpad);
    EXPECT_TRUE(page->copied());
    EXPECT_NE(button(*page, QStringLiteral("Copied")), nullptr);
    // Any edit ends the "Copied" state, since the clipboard no longer matches the field.
    QTest::keyClick(editor, Qt::Key_A);
    EXPECT_FALSE(page->copied());
    // Copied once more so that the check after "Clear" starts from the copied state and shows that
    // clearing resets it as well.
    button(*page, QStringLiteral("Copy text"))->click();
    button(*page, QStringLiteral("Clear"))->click();
    EXPECT_TRUE(scratchpad.isEmpty());
    EXPECT_TRUE(editor->toPlainText().isEmpty());
    EXPECT_FALSE(page->copied());
}

// Tab types into the scratchpad; Ctrl+Tab leaves it for the buttons after
// it, and Ctrl+Shift+Tab for the controls before it.
TEST_F(OverviewPaneTest, CtrlTabLeavesTheScratchpadForClearAndCopy)
{
    const KeyboardAccess access;
    const auto page = makePage();
    // Focus moves only in an active window, so the rest of the test would mean nothing without
    // this.
    ASSERT_TRUE(showActive(*page));
    auto *editor = page->findChild<ScratchpadTextEditor *>();
    editor->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(editor, QStringLiteral("hello"));
    QTest::keyClick(editor, Qt::Key_Tab);
    // The plain Tab arrives in the text as a character and the focus stays.
    EXPECT_EQ(scratchpad, QStringLiteral("hello\t"));
    ASSERT_TRUE(editor->hasFocus());

    QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
    QStringList reached;
    // Follows plain Tab from one control to the next and notes each name before moving on. It ends
    // after four stops, when nothing has the focus or when the editor is reached again, so a
    // closed or broken tab order cannot keep the loop running.
    for (int stop = 0; stop < 4 && QApplication::focusWidget() && QApplication::focusWidget() != editor; ++stop) {
        reached.append(controlName(*QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_TRUE(reached.contains(QStringLiteral("Clear"))) << reached.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(reached.contains(QStringLiteral("Copy text"))) << reached.join(QLatin1Char('|')).toStdString();

    editor->setFocus(Qt::MouseFocusReason);
    // Qt reports Shift+Tab as Key_Backtab, so the way back has to be sent with that key and not
    // with Key_Tab.
    QTest::keyClick(editor, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(QApplication::focusWidget(), editor);
    // Neither way of leaving added a second tab to the text.
    EXPECT_EQ(scratchpad, QStringLiteral("hello\t"));
}

TEST_F(OverviewPaneTest, EveryTabStopShowsItsFocus)
{
    for (const Appearance &appearance : appearances()) {
        SCOPED_TRACE(appearance.name);
        const ScopedApplicationPalette palette(appearance.palette);
        const KeyboardAccess access;
        // With an empty scratchpad "Clear" and "Copy text" are disabled and could not take the
        // focus, so they would escape the check.
        scratchpad = QStringLiteral("words to copy");
        const auto page = makePage();
        page->resize(700, 1200);
        ASSERT_TRUE(showActive(*page));
        // The result lists the controls at fault, so a failure prints which ones they are.
        EXPECT_THAT(controlsWithoutVisibleFocus(*page), ::testing::IsEmpty());
    }
}

TEST_F(OverviewPaneTest, TheScratchpadAndHintsNameTheDictationKey)
{
    // Set before the page is built: the editor must start with the text left by an earlier page
    // instead of overwriting it with an empty one.
    scratchpad = QStringLiteral("kept across pages");
    const auto page = makePage();
    EXPECT_EQ(page->findChild<ScratchpadTextEditor *>()->toPlainText(), scratchpad);
    EXPECT_TRUE(shows(*page, QStringLiteral("Double-press Left ⌥ for hands-free dictation. Press Esc to finish.")));
    EXPECT_TRUE(shows(*page,
                      QStringLiteral("Click below and hold Left ⌥ to speak. This scratchpad is temporary; copy "
                                     "anything you want to keep.")));
    settings.setHandsFree(false);
    // The hint is hidden, not removed: the label is still found after the setting changes, and the
    // open page has followed it without a publish().
    EXPECT_FALSE(page->findChild<QLabel *>(QStringLiteral("handsFreeHint"))->isVisibleTo(page.get()));
}

} // namespace
} // namespace vrell::testing
