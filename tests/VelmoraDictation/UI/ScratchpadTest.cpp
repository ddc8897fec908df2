/*
 * Exercises the scratchpad editor offscreen of any settings page: its placeholder, text set by the
 * program, and focus requests. Input goes in as real key and input method events, and signals are
 * collected to tell edits by the user from replacements by code. Focus reports come later than the
 * focus change, so that test waits for them and also checks that none arrives from a deleted
 * editor.
 */
#include "UI/Settings/ScratchpadTextEditor.h"
#include "WaitForEvent.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

TEST(ScratchpadTest, ThePlaceholderShowsOnlyWhileEmptyAndNotComposing)
{
    ScratchpadTextEditor editor;
    editor.show();
    EXPECT_EQ(editor.placeholder(), QStringLiteral("Start with a thought…"));
    EXPECT_TRUE(editor.showsPlaceholder());

    // Composing text is not part of the document yet, so the document is still empty here and
    // emptiness alone would wrongly keep the placeholder.
    QInputMethodEvent composing(QStringLiteral("にほ"), {});
    QApplication::sendEvent(&editor, &composing);
    EXPECT_TRUE(editor.isComposing());
    EXPECT_FALSE(editor.showsPlaceholder());
    // Having no composing text, this event ends the composition as it inserts the committed
    // string.
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("日本"));
    QSignalSpy edits(&editor, &ScratchpadTextEditor::textEdited);
    QApplication::sendEvent(&editor, &committed);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("日本"));
    EXPECT_FALSE(editor.showsPlaceholder());
    // The number of signals per commit is left open; what counts is that the last one carries the
    // full text.
    ASSERT_GE(edits.count(), 1);
    EXPECT_EQ(edits.last().at(0).toString(), QStringLiteral("日本"));

    editor.selectAll();
    QTest::keyClick(&editor, Qt::Key_Backspace);
    EXPECT_TRUE(editor.showsPlaceholder());
}

TEST(ScratchpadTest, TextFromOutsideClampsTheCaretAndForgetsUndo)
{
    ScratchpadTextEditor editor;
    editor.show();
    QTest::keyClicks(&editor, QStringLiteral("hello world"));
    EXPECT_TRUE(editor.document()->isUndoAvailable());
    QSignalSpy edits(&editor, &ScratchpadTextEditor::textEdited);

    // The same text (what typing already wrote) changes nothing.
    editor.replaceText(QStringLiteral("hello world"));
    EXPECT_EQ(editor.textCursor().position(), 11);
    EXPECT_TRUE(editor.document()->isUndoAvailable());

    // Selects "world", positions 6 to 11. The replacement "hello" has 5 characters, so both ends
    // are clamped to 5 and the selection collapses to a caret.
    QTextCursor selection = editor.textCursor();
    selection.setPosition(6);
    selection.setPosition(11, QTextCursor::KeepAnchor);
    editor.setTextCursor(selection);
    editor.replaceText(QStringLiteral("hello"));
    EXPECT_EQ(editor.textCursor().selectionStart(), 5);
    EXPECT_EQ(editor.textCursor().selectionEnd(), 5);
    EXPECT_FALSE(editor.document()->isUndoAvailable());

    editor.replaceText(QStringLiteral("hello there, world"));
    // Longer text leaves the caret where it was instead of moving it to the end.
    EXPECT_EQ(editor.textCursor().position(), 5);
    editor.replaceText(QString());
    EXPECT_EQ(editor.textCursor().position(), 0);
    EXPECT_TRUE(editor.showsPlaceholder());
    // None of the replacements counts as an edit, so text coming from outside is not sent back out
    // as if typed.
    EXPECT_EQ(edits.count(), 0);
}

TEST(ScratchpadTest, FocusIsTakenOncePerRequestAndReportedAfterwards)
{
    QWidget window;
    auto *other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    auto *editor = new ScratchpadTextEditor(&window);
    QList<bool> reports;
    QObject::connect(editor, &ScratchpadTextEditor::focusChanged, [&](bool focused) { reports.append(focused); });

    editor->setFocusRequest(0);
    // The request is made before the window is shown, so the editor has to keep it until it can
    // take focus.
    editor->setFocusRequest(1);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return editor->hasFocus(); }));
    // The editor already has focus but has not said so yet: the report is delivered in a later
    // event pass.
    EXPECT_TRUE(reports.isEmpty());
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return reports == QList<bool>{true}; }));

    other->setFocus();
    // Repeating the number already handled is no new request, so focus stays with the other
    // widget.
    editor->setFocusRequest(1);
    EXPECT_FALSE(editor->hasFocus());
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return reports == (QList<bool>{true, false}); }));

    // Going from 1 back to 0 takes focus too: a request is any change of the number, not just an
    // increase.
    editor->setFocusRequest(0);
    EXPECT_TRUE(editor->hasFocus());
    other->setFocus();
    // Deleted while its latest focus changes are still unreported; those reports must be dropped,
    // leaving the list as it was.
    delete editor;
    QTest::qWait(10);
    EXPECT_EQ(reports, (QList<bool>{true, false}));
}

} // namespace
} // namespace vrell::testing
