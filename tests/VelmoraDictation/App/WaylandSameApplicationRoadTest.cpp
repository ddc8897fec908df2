// Another window of the application dictated into, in a headless KWin
// session with its desktop portals (run-in-headless-kwin): a user with two
// chat or mail windows of one program turns from the one dictated into to
// the other, as a click on it would, while speaking or as the dictation
// ends. That window is another place: it gets no key of ours, and the words
// arrive whole in the first or wait for copying.
#include "FakeTranscriber.h"
#include "KWinWindowActivation.h"
#include "Platform/Linux/KWinActiveWindow.h"
#include "TwoFieldWindows.h"
#include "WaitForEvent.h"
#include "WaylandDictationRoad.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <utility>

namespace vrell::testing {
namespace {

using namespace std::chrono_literals;
using Window = TwoFieldWindows::Window;

const QString copyOnlyStatus = QStringLiteral("Destination changed. Use Copy Last Dictation to insert your words.");
const QString firstTitle = QStringLiteral("First chat");
const QString secondTitle = QStringLiteral("Second chat");

// The compositor's news names the window, not only its process: loaded once
// both windows are open, it names the active one at once, each window apart
// from the other, and a window turned back to as it was named before. (KWin
// tells of no window active first, at each switch.)
TEST_F(WaylandDictationRoad, TheCompositorNamesEachWindowOfOneApplicationApart)
{
    TwoFieldWindows windows(firstTitle, secondTitle);
    ASSERT_TRUE(windows.waitUntilFocused());
    const qint32 process = qint32(windows.processIdentifier());
    KWinWindowActivation turnToSecond(process, secondTitle);
    KWinWindowActivation turnToFirst(process, firstTitle);
    ASSERT_TRUE(turnToSecond.isLoaded() && turnToFirst.isLoaded());
    KWinActiveWindow compositor(QDBusConnection::sessionBus());
    QList<std::pair<qint32, QString>> told;
    QObject::connect(&compositor, &KWinActiveWindow::activated, [&](qint32 teller, const QString &window) {
        told.append({teller, window});
    });
    const auto turnTo = [&](KWinWindowActivation &activation, Window window) {
        const qsizetype before = told.size();
        activation.activate();
        return waitForEvent(
            [&] { return told.size() > before && told.last().first == process && windows.isActive(window); });
    };
    ASSERT_TRUE(waitForEvent([&] { return compositor.isReporting() && !told.isEmpty(); }));
    const QString first = compositor.activeWindow();
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(told, (QList<std::pair<qint32, QString>>{{process, first}}));

    ASSERT_TRUE(turnTo(turnToSecond, Window::second));
    const QString second = told.last().second;
    EXPECT_FALSE(second.isEmpty());
    EXPECT_NE(second, first);
    EXPECT_EQ(compositor.activeWindow(), second);

    ASSERT_TRUE(turnTo(turnToFirst, Window::first));
    EXPECT_EQ(told.last().second, first);
    EXPECT_EQ(compositor.activeWindow(), first);
    // Between them only news of no window active.
    for (const auto &[teller, window] : std::as_const(told)) {
        if (window != first && window != second) {
            EXPECT_EQ(std::make_pair(teller, window), std::make_pair(0, QString()));
        }
    }
}

// When the user turns to the application's other window: never, while
// speaking (after some words are typed live), so long after Escape, or once
// the dictation has ended.
struct WindowMove {
    enum class When { never, whileSpeaking, afterEscape, onceEnded };
    const char *name;
    When when;
    std::chrono::milliseconds after{0};
    // Turned within a tenth of a second of the end, as the last correction's
    // paste may be going out: its keystroke may be on its way to the desktop
    // as the compositor switches.
    bool mayMeetTheLastPaste = false;
};

class WaylandSameApplicationRoad : public WaylandDictationRoad, public ::testing::WithParamInterface<WindowMove> { };

// Hands-free live typing with a vocabulary rule whose words the layout
// lacks, so that the preview is pasted and a paste is on its way as Escape
// ends the dictation; both windows were open before it began, and the other
// one is turned to through the compositor.
TEST_P(WaylandSameApplicationRoad, TheOtherWindowGetsNoKeyAndTheWordsArriveWholeOrWaitForCopying)
{
    using When = WindowMove::When;
    const WindowMove move = GetParam();
    const auto [transcriber, revisions] = typeLiveFallingBehind(30, std::chrono::milliseconds(0));
    // The final pass revises the last words, as a real engine's does: the
    // end on screen is put right as the user may be turning away.
    transcriber->result.text = revisions.last().chopped(5) + QStringLiteral("there thanks");
    auto &dictation = makeController(transcriber);
    TwoFieldWindows windows(firstTitle, secondTitle);
    ASSERT_TRUE(windows.waitUntilFocused());
    ASSERT_TRUE(waitForEvent([&] { return !windows.isActive(Window::second); }));
    KWinWindowActivation turnToSecond(windows.processIdentifier(), secondTitle);
    ASSERT_TRUE(turnToSecond.isLoaded());
    pasteboard.setPlainText(QStringLiteral("keep me"));
    ASSERT_TRUE(listen());

    FakeStreamingTranscription *const locked = lockDictation(*transcriber);
    ASSERT_NE(locked, nullptr) << "locked, the field's caret taking live typing";
    FakeStreamingTranscription &preview = *locked;
    const qsizetype movesAt = move.when == When::whileSpeaking ? revisions.size() / 2 : revisions.size();
    for (qsizetype index = 0; index + 1 < movesAt; ++index) {
        const qsizetype shownBefore = windows.texts(Window::first).size();
        preview.push({revisions[index], {}});
        ASSERT_TRUE(waitForEvent([&] { return windows.texts(Window::first).size() > shownBefore; }));
    }
    if (move.when == When::whileSpeaking) {
        turnToSecond.activate();
        ASSERT_TRUE(waitForEvent([&] { return windows.isActive(Window::second); }));
        // Each newer preview a chance for a key to go where the user is now.
        for (qsizetype index = movesAt - 1; index + 1 < revisions.size(); ++index)
            preview.push({revisions[index], {}});
    }
    ASSERT_TRUE(waitForEvent([&] { return !cancelKey.boundShortcuts().isEmpty(); }));
    ASSERT_TRUE(speakTheSentence());
    const qint64 clipboardBefore = pasteboard.changeCount();
    preview.push({revisions.last(), {}});
    if (move.when != When::whileSpeaking) {
        // A paste of the newest words is on its way as Escape is pressed: its
        // keystroke has reached the desktop, the field may not have read it yet.
        ASSERT_TRUE(waitForEvent([&] { return pasteboard.changeCount() > clipboardBefore; }));
        ASSERT_TRUE(applicationKeysTaken());
    }
    const QString shownAtEscape = windows.lastText(Window::first);
    press({escape});
    release({escape});
    // The user's hand, not a wait for anything.
    std::future<void> turned = move.when == When::afterEscape ? turnToSecond.activateAfter(move.after)
                                                              : std::future<void>();
    ASSERT_TRUE(waitForEvent([&] {
        return (!turned.valid() || turned.wait_for(0s) == std::future_status::ready)
            && dictation.phase() == DictationPhase::idle();
    }));
    if (move.when == When::onceEnded)
        turnToSecond.activate();
    const Window typedInto = move.when == When::never ? Window::first : Window::second;
    ASSERT_TRUE(waitForEvent([&] { return windows.isActive(typedInto); }));
    EXPECT_TRUE(waitForEvent([&] { return clipboardText() == QStringLiteral("keep me"); }));
    // A key typed now shows that the window in front has been given every key before it.
    const QString beforeKey = windows.lastText(typedInto);
    press({keyA});
    release({keyA});
    ASSERT_TRUE(waitForEvent([&] { return windows.lastText(typedInto) == beforeKey + QLatin1Char('a'); }))
        << windows.lastText(typedInto).toStdString();

    const QString words = dictation.lastTranscription();
    ASSERT_TRUE(words.contains(QStringLiteral("café – naïve"))) << words.toStdString();
    const QString shown = windows.lastText(Window::first);
    std::printf("turned %s: the other window got the keys %s; %s; the first field holds %lld of the words' %lld "
                "characters, %lld at Escape\n",
                move.name, qPrintable(windows.pressedKeys(Window::second).join(QLatin1Char(' '))),
                dictation.lastDeliveryNeedsCopy() ? "told ready to copy" : "told delivered", qlonglong(shown.size()),
                qlonglong(words.size()), qlonglong(shownAtEscape.size()));
    if (move.when == When::never) {
        EXPECT_EQ(shown.toStdString(), (words + QLatin1Char('a')).toStdString());
        EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
        EXPECT_EQ(dictation.statusMessage(), std::nullopt);
    } else {
        // A keystroke on its way as the compositor switched, and that one
        // only, may reach the other window, and the paste hands it nothing.
        QStringList pressed = windows.pressedKeys(Window::second);
        if (move.mayMeetTheLastPaste)
            pressed.removeIf(
                [](const QString &key) { return key == QStringLiteral("Control_L") || key == QStringLiteral("v"); });
        EXPECT_EQ(pressed, QStringList{QStringLiteral("a")})
            << windows.pressedKeys(Window::second).join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(windows.texts(Window::second), QStringList{QStringLiteral("a")});
        // Told delivered only where the field holds the words; else they
        // wait for copying, and what it showed at Escape stays.
        EXPECT_GE(shown.size(), shownAtEscape.size()) << shown.toStdString();
        if (dictation.lastDeliveryNeedsCopy()) {
            EXPECT_EQ(dictation.statusMessage(), copyOnlyStatus);
            EXPECT_TRUE(shown.startsWith(shownAtEscape)) << shown.toStdString();
        } else
            EXPECT_EQ(shown.toStdString(), words.toStdString());
    }
    EXPECT_FALSE(sawError);
}

INSTANTIATE_TEST_SUITE_P(
    WindowMoves, WaylandSameApplicationRoad,
    ::testing::Values(WindowMove{"Stays", WindowMove::When::never},
                      WindowMove{"WhileSpeaking", WindowMove::When::whileSpeaking},
                      WindowMove{"AtEscape", WindowMove::When::afterEscape, 0ms},
                      WindowMove{"ATwentiethOfASecondAfterEscape", WindowMove::When::afterEscape, 50ms, true},
                      WindowMove{"ATenthOfASecondAfterEscape", WindowMove::When::afterEscape, 100ms, true},
                      WindowMove{"AFifthOfASecondAfterEscape", WindowMove::When::afterEscape, 200ms},
                      WindowMove{"OnceTheDictationEnded", WindowMove::When::onceEnded}),
    [](const ::testing::TestParamInfo<WindowMove> &info) { return info.param.name; });

} // namespace
} // namespace vrell::testing
