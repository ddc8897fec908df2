#include "Injection/TextInjector.h"
#include "FakeDesktop.h"
#include "FakeKeyEvents.h"
#include "Hotkey/Hotkey.h"
#include "WaitForEvent.h"

#include <optional>

#include <gtest/gtest.h>

using namespace vrell;
using vrell::testing::waitForEvent;
using vrell::testing::waitWithin;

namespace {

PasteboardContents plainText(const QString &text)
{
    return {{{{QStringLiteral("text/plain"), text.toUtf8()}}}};
}

// An injector whose restore steps wait in `restores` until the test runs them.
class DeliveryTextInjector : public ::testing::Test {
protected:
    TextInjector &makeInjector()
    {
        injector = std::make_unique<TextInjector>(pasteboard, poster, workspace,
                                                  [this](std::function<void()> work) { restores.append(work); });
        return *injector;
    }

    void runRestore()
    {
        ASSERT_FALSE(restores.isEmpty());
        restores.takeFirst()();
    }

    vrell::testing::FakePasteboard pasteboard;
    vrell::testing::FakeKeyEventPoster poster;
    vrell::testing::FakeWorkspace workspace;
    QList<std::function<void()>> restores;
    std::unique_ptr<TextInjector> injector;
};

} // namespace

TEST_F(DeliveryTextInjector, SnapshotAndRestoreBringBackEveryFormat)
{
    TextInjector &injector = makeInjector();
    const PasteboardContents rich{
        {{{QStringLiteral("text/plain"), "user clipboard"}, {QStringLiteral("text/html"), "<b>user clipboard</b>"}}}};
    pasteboard.setContents(rich);
    const PasteboardContents saved = injector.snapshot();
    pasteboard.setPlainText(QStringLiteral("dictated text"));
    injector.restore(saved);
    EXPECT_EQ(pasteboard.contents(), rich);

    pasteboard.setContents({});
    const PasteboardContents empty = injector.snapshot();
    pasteboard.setPlainText(QStringLiteral("dictated text"));
    injector.restore(empty);
    EXPECT_TRUE(pasteboard.contents().items.isEmpty());
}

TEST_F(DeliveryTextInjector, PastesThenRestoresUnlessTheClipboardChanged)
{
    TextInjector &injector = makeInjector();
    pasteboard.setContents(plainText(QStringLiteral("user clipboard")));
    QList<bool> dispatched;
    injector.inject(QStringLiteral("hello"), {}, [&](bool posted) { dispatched.append(posted); });
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("hello")));
    EXPECT_TRUE(injector.isInjecting());
    EXPECT_EQ(dispatched, QList<bool>{true});
    ASSERT_EQ(poster.keystrokes.size(), 1);
    EXPECT_EQ(poster.keystrokes.first(), (vrell::testing::FakeKeyEventPoster::Keystroke{9, ModifierFlag::Control}));
    runRestore();
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("user clipboard")));
    EXPECT_FALSE(injector.isInjecting());

    injector.inject(QStringLiteral("again"));
    pasteboard.setPlainText(QStringLiteral("copied meanwhile"));
    runRestore();
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("copied meanwhile")));
}

TEST_F(DeliveryTextInjector, TerminalsGetTheirPasteKeyAndSelection)
{
    struct Case {
        QString windowClass;
        quint16 keyCode;
        quint64 modifiers;
        QString primarySelection;
    };
    const QList<Case> cases{
        {QStringLiteral("XTerm"), KeyCode::Help, ModifierFlag::Shift, QStringLiteral("ls")},
        {QStringLiteral("Gnome-terminal"), KeyCode::V, ModifierFlag::Control | ModifierFlag::Shift, QString()},
        {QStringLiteral("Gedit"), KeyCode::V, ModifierFlag::Control, QString()},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.windowClass.toStdString());
        pasteboard.primarySelection.clear();
        poster.keystrokes.clear();
        TextInjector &injector = makeInjector();
        workspace.frontmost = FrontmostApplication{7, testCase.windowClass};
        injector.inject(QStringLiteral("ls"));
        ASSERT_EQ(poster.keystrokes.size(), 1);
        EXPECT_EQ(poster.keystrokes.first().keyCode, testCase.keyCode);
        EXPECT_EQ(poster.keystrokes.first().modifiers, testCase.modifiers);
        EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("ls")));
        EXPECT_EQ(pasteboard.primarySelection, testCase.primarySelection);
        runRestore();
    }
}

TEST_F(DeliveryTextInjector, RequestsRunOneAtATime)
{
    TextInjector &injector = makeInjector();
    pasteboard.setContents(plainText(QStringLiteral("user clipboard")));
    QStringList events;
    injector.inject(
        QStringLiteral("first"), {}, [&](bool) { events.append("first pasted"); },
        [&] { events.append("first done"); });
    injector.inject(
        QStringLiteral("second"),
        [&] {
            events.append("second asked");
            // The first request's restore has already run.
            EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("user clipboard")));
            return true;
        },
        [&](bool) { events.append("second pasted"); });
    EXPECT_EQ(events, QStringList{"first pasted"});
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("first")));
    runRestore();
    EXPECT_EQ(events, QStringList({"first pasted", "first done", "second asked", "second pasted"}));
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("second")));
    runRestore();
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("user clipboard")));
    EXPECT_EQ(poster.keystrokes.size(), 2);
}

// Where the desktop adds the keys the user holds to every key posted, a
// paste meeting the dictation key held would reach the application as
// Ctrl+Alt+V, and its own key releases would end the user's shortcut.
TEST_F(DeliveryTextInjector, APasteWaitsWhileTheUserHoldsTheDictationKeyWhereHeldKeysWouldJoinIt)
{
    struct Case {
        bool typesBesideHeldKeys;
        QStringList whileHeld;
    };
    const Case cases[] = {
        {false, {}},
        {true, {"asked", "pasted"}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.typesBesideHeldKeys);
        poster.postsBesideHeldKeys = test.typesBesideHeldKeys;
        poster.keystrokes.clear();
        TextInjector &injector = makeInjector();
        pasteboard.setContents(plainText(QStringLiteral("user clipboard")));
        QStringList events;
        injector.setUserHoldsKeys(true);
        injector.inject(
            QStringLiteral("words"),
            [&] {
                events.append("asked");
                return true;
            },
            [&](bool) { events.append("pasted"); });
        EXPECT_EQ(events, test.whileHeld);
        EXPECT_EQ(poster.keystrokes.size(), test.whileHeld.size() / 2);
        injector.setUserHoldsKeys(false);
        EXPECT_EQ(events, QStringList({"asked", "pasted"}));
        EXPECT_EQ(poster.keystrokes.size(), 1);
        runRestore();
        EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("user clipboard")));
    }
}

TEST_F(DeliveryTextInjector, ASkippedRequestLeavesTheClipboardAndStartsTheNext)
{
    TextInjector &injector = makeInjector();
    pasteboard.setContents(plainText(QStringLiteral("user clipboard")));
    const qint64 changes = pasteboard.changeCount();
    QList<bool> dispatched;
    bool completed = false;
    injector.inject(
        QStringLiteral("skipped"), [] { return false; }, [&](bool posted) { dispatched.append(posted); },
        [&] { completed = true; });
    EXPECT_EQ(dispatched, QList<bool>{false});
    EXPECT_TRUE(completed);
    EXPECT_EQ(pasteboard.changeCount(), changes);
    EXPECT_FALSE(injector.isInjecting());
    EXPECT_TRUE(restores.isEmpty());
    EXPECT_TRUE(poster.keystrokes.isEmpty());

    injector.inject(QStringLiteral("next"), {}, [&](bool posted) { dispatched.append(posted); });
    EXPECT_EQ(dispatched, QList<bool>({false, true}));
    EXPECT_EQ(poster.keystrokes.size(), 1);
}

// A clipboard the desktop keeps from this process (Qt's on a Wayland display
// without a focused window of ours): pasting would insert the user's older
// contents and "restoring" would change nothing, so the text is reported
// undelivered, no key is pressed and the user's clipboard stays.
TEST_F(DeliveryTextInjector, AClipboardThatRefusesTheTextIsNoDelivery)
{
    TextInjector &injector = makeInjector();
    pasteboard.setContents(plainText(QStringLiteral("user clipboard")));
    pasteboard.refusesText = true;
    QList<bool> dispatched;
    bool completed = false;
    injector.inject(
        QStringLiteral("dictated text"), {}, [&](bool posted) { dispatched.append(posted); },
        [&] { completed = true; });
    EXPECT_EQ(dispatched, QList<bool>{false});
    EXPECT_TRUE(completed);
    EXPECT_TRUE(poster.keystrokes.isEmpty());
    EXPECT_FALSE(injector.isInjecting());
    EXPECT_TRUE(restores.isEmpty());
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("user clipboard")));

    pasteboard.refusesText = false;
    injector.inject(QStringLiteral("next"), {}, [&](bool posted) { dispatched.append(posted); });
    EXPECT_EQ(dispatched, QList<bool>({false, true}));
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("next")));
}

TEST_F(DeliveryTextInjector, DestroyingTheInjectorRestoresAtOnceUnlessTheClipboardChanged)
{
    struct Case {
        const char *name;
        std::optional<QString> copiedMeanwhile;
        PasteboardContents expected;
    };
    const QList<Case> cases{
        {"untouched", std::nullopt, plainText(QStringLiteral("user clipboard"))},
        {"copied meanwhile", QStringLiteral("newer"), plainText(QStringLiteral("newer"))},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        restores.clear();
        pasteboard.setContents(plainText(QStringLiteral("user clipboard")));
        makeInjector().inject(QStringLiteral("dictated"));
        ASSERT_EQ(pasteboard.contents(), plainText(QStringLiteral("dictated")));
        if (testCase.copiedMeanwhile)
            pasteboard.setPlainText(*testCase.copiedMeanwhile);
        injector.reset();
        EXPECT_EQ(pasteboard.contents(), testCase.expected);
        // The restore scheduled earlier finds the injector gone and does nothing.
        runRestore();
        EXPECT_EQ(pasteboard.contents(), testCase.expected);
    }
}

// Without the clipboard read whole (its owner slow or hung past the
// deadline) a paste could never give the user back what they had: it does
// not happen, and the next dictation reads the clipboard again.
TEST_F(DeliveryTextInjector, APasteWaitsForTheClipboardReadAndNeverHappensWithoutAWholeAnswer)
{
    struct Case {
        const char *name;
        std::optional<PasteboardContents> answer;
        bool delivered;
    };
    const QList<Case> cases{
        {"answered", plainText(QStringLiteral("user clipboard")), true},
        {"owner slow or hung", std::nullopt, false},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        restores.clear();
        poster.keystrokes.clear();
        TextInjector &injector = makeInjector();
        pasteboard.setContents(plainText(QStringLiteral("user clipboard")));
        pasteboard.holdReads = true;
        pasteboard.heldReads.clear();
        QList<bool> dispatched;
        bool completed = false;
        injector.inject(
            QStringLiteral("dictated"), {}, [&](bool posted) { dispatched.append(posted); }, [&] { completed = true; });
        EXPECT_TRUE(dispatched.isEmpty());
        EXPECT_TRUE(poster.keystrokes.isEmpty());
        EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("user clipboard")));
        ASSERT_EQ(pasteboard.heldReads.size(), 1);
        EXPECT_EQ(pasteboard.lastReadDeadline, TextInjector::snapshotDeadline);

        pasteboard.heldReads.takeFirst()(testCase.answer);
        EXPECT_EQ(dispatched, QList<bool>{testCase.delivered});
        EXPECT_EQ(poster.keystrokes.size(), testCase.delivered ? 1 : 0);
        EXPECT_EQ(pasteboard.contents(),
                  plainText(testCase.delivered ? QStringLiteral("dictated") : QStringLiteral("user clipboard")));
        EXPECT_EQ(restores.size(), testCase.delivered ? 1 : 0);
        if (testCase.delivered)
            runRestore();
        EXPECT_TRUE(completed);
        EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("user clipboard")));

        // The next dictation asks the owner again.
        pasteboard.holdReads = false;
        injector.inject(QStringLiteral("next"), {}, [&](bool posted) { dispatched.append(posted); });
        EXPECT_EQ(dispatched.last(), true);
        EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("next")));
        runRestore();
    }
}

TEST_F(DeliveryTextInjector, APreparedSnapshotIsTakenAgainWhenTheClipboardChangesUntilThePaste)
{
    TextInjector &injector = makeInjector();
    pasteboard.setContents(plainText(QStringLiteral("at the start")));
    injector.prepareSnapshot();
    injector.prepareSnapshot();
    EXPECT_EQ(pasteboard.reads, 1);
    pasteboard.setContents(plainText(QStringLiteral("copied while speaking")));
    EXPECT_EQ(pasteboard.reads, 2);
    injector.inject(QStringLiteral("dictated"));
    EXPECT_EQ(pasteboard.reads, 2);
    runRestore();
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("copied while speaking")));

    // Once pasted, or when told to stop, changes are not read any more.
    pasteboard.setContents(plainText(QStringLiteral("copied later")));
    injector.prepareSnapshot();
    injector.stopPreparing();
    pasteboard.setContents(plainText(QStringLiteral("copied again")));
    EXPECT_EQ(pasteboard.reads, 3);
}

TEST_F(DeliveryTextInjector, TheRestoreDelayStartsOnceThePasteKeystrokeHasReachedTheDesktop)
{
    TextInjector &injector = makeInjector();
    pasteboard.setContents(plainText(QStringLiteral("user clipboard")));
    // Keys typed before the paste are still on their way.
    poster.holdsDelivery = true;
    bool finished = false;
    injector.inject(QStringLiteral("hello"), {}, {}, [&] { finished = true; });
    EXPECT_TRUE(restores.isEmpty());
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("hello")));
    poster.deliver();
    runRestore();
    EXPECT_TRUE(finished);
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("user clipboard")));
}

// A paste of a held clipboard restores nothing as it ends, so what follows
// waits only until the destination has read it (and had a moment to insert
// it). Unheld, the paste keeps its delay, since the restore must not meet a second read.
TEST_F(DeliveryTextInjector, AHeldPasteEndsOnceTheDestinationHasReadIt)
{
    TextInjector &injector = makeInjector();
    pasteboard.setContents(plainText(QStringLiteral("user clipboard")));
    injector.holdClipboard();
    poster.holdsDelivery = true;
    int ended = 0;
    injector.inject(QStringLiteral("é"), {}, {}, [&] { ++ended; });
    pasteboard.handOver();
    EXPECT_TRUE(injector.isInjecting()) << "ended before its keystroke reached the desktop";
    poster.deliver();
    ASSERT_TRUE(waitForEvent([&] { return ended == 1; }));
    EXPECT_FALSE(injector.isInjecting());

    // Unread, a paste ends after its delay; the first paste's ends nothing of it.
    poster.holdsDelivery = false;
    injector.inject(QStringLiteral("–"));
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("–")));
    runRestore();
    EXPECT_FALSE(waitWithin([&] { return !injector.isInjecting(); }, 2 * TextInjector::readInsertedWithin.count()));
    runRestore();
    EXPECT_FALSE(injector.isInjecting());

    // Let go of, the last paste restores after its delay, read or not.
    injector.inject(QStringLiteral("ï"), {}, {}, [&] { ++ended; });
    injector.releaseClipboard();
    pasteboard.handOver();
    EXPECT_FALSE(waitWithin([&] { return ended == 2; }, 2 * TextInjector::readInsertedWithin.count()));
    runRestore();
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("user clipboard")));

    injector.inject(QStringLiteral("ö"), {}, {}, [&] { ++ended; });
    pasteboard.handOver();
    EXPECT_FALSE(waitWithin([&] { return ended == 3; }, 2 * TextInjector::readInsertedWithin.count()));
    runRestore();
    EXPECT_EQ(ended, 3);
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("user clipboard")));
}

// Live typing pastes what the layout lacks again and again: the pastes
// share one save of the clipboard, and the user's contents come back once.
TEST_F(DeliveryTextInjector, PastesOfAHeldClipboardShareOneSaveAndOneRestore)
{
    TextInjector &injector = makeInjector();
    pasteboard.setContents(plainText(QStringLiteral("user clipboard")));
    injector.holdClipboard();
    injector.inject(QStringLiteral("é"));
    injector.inject(QStringLiteral("–"));
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("é")));
    runRestore();
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("–")));
    runRestore();
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("–")));
    EXPECT_FALSE(injector.isInjecting());
    EXPECT_EQ(pasteboard.reads, 1);

    // What the user copies meanwhile is saved anew and is what comes back.
    pasteboard.setPlainText(QStringLiteral("copied meanwhile"));
    injector.inject(QStringLiteral("ï"));
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("ï")));
    EXPECT_EQ(pasteboard.reads, 2);
    runRestore();
    injector.releaseClipboard();
    // The last keystroke may still be on its way: the restore keeps its delay.
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("ï")));
    EXPECT_TRUE(injector.isInjecting());
    runRestore();
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("copied meanwhile")));
    EXPECT_FALSE(injector.isInjecting());

    // Released while a paste waits for its delay: that paste restores as it ends.
    injector.holdClipboard();
    injector.inject(QStringLiteral("ö"));
    injector.releaseClipboard();
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("ö")));
    runRestore();
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("copied meanwhile")));
    EXPECT_TRUE(restores.isEmpty());
}
