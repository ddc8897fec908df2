// The user moves on as a dictation ends, in a headless KWin session with its
// desktop portals (run-in-headless-kwin): to another application while the
// last words of a hands-free dictation are still on their way, or into a
// second dictation with the chord pressed again at once. Nothing the
// application posts may reach the other application or join the keys the
// user holds; words that cannot arrive wait for copying.
#include "FakeTranscriber.h"
#include "Hotkey/HotkeyEngine.h"
#include "KWinWindowActivation.h"
#include "Platform/Linux/SignalArrivals.h"
#include "WaitForEvent.h"
#include "WaylandDictationRoad.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>

namespace vrell::testing {
namespace {

using namespace std::chrono_literals;

const QString copyOnlyStatus = QStringLiteral("Destination changed. Use Copy Last Dictation to insert your words.");

QString lastShown(TextFieldWindow &window)
{
    const QStringList texts = window.texts();
    return texts.isEmpty() ? QString() : texts.last();
}

// How long after Escape the user turns to another application: so long
// later, or once the dictation has ended.
struct FocusMove {
    const char *name;
    std::optional<std::chrono::milliseconds> after;
    // Turned within a tenth of a second of the end, as the last correction's
    // paste may be going out: its keystroke may be on its way to the desktop
    // as the compositor switches.
    bool mayMeetTheLastPaste = false;
};

class WaylandFocusMoveRoad : public WaylandDictationRoad, public ::testing::WithParamInterface<FocusMove> { };

// Hands-free live typing with a vocabulary rule whose words the layout
// lacks, so that the typer falls behind the speaker and a paste of the
// preview is within its delay as Escape ends the dictation. The first field
// ends with the whole text, or keeps what it had and the words wait for
// copying; the other application, one already open (its focus and its
// accessibility news come apart, unlike a window just opened), gets no key
// of ours.
TEST_P(WaylandFocusMoveRoad, TheApplicationTurnedToNextGetsNoKeyAndTheWordsArriveWholeOrWaitForCopying)
{
    const FocusMove move = GetParam();
    const auto [transcriber, revisions] = typeLiveFallingBehind(36, realEngineTakes);
    // The final pass revises the last words, as a real engine's does: the
    // end on screen is put right as the user may be turning away.
    transcriber->result.text = revisions.last().chopped(5) + QStringLiteral("there thanks");
    auto &dictation = makeController(transcriber);
    TextFieldWindow second(QStringLiteral("Second"));
    ASSERT_TRUE(second.waitUntilFocused());
    KWinWindowActivation turnToSecond(second.processIdentifier());
    ASSERT_TRUE(turnToSecond.isLoaded());
    TextFieldWindow first(QStringLiteral("First"));
    ASSERT_TRUE(first.waitUntilFocused());
    ASSERT_TRUE(waitForEvent([&] { return !second.isActive(); }));
    pasteboard.setPlainText(QStringLiteral("keep me"));
    ASSERT_TRUE(listen());

    FakeStreamingTranscription *const locked = lockDictation(*transcriber);
    ASSERT_NE(locked, nullptr) << "locked, the field's caret taking live typing";
    FakeStreamingTranscription &preview = *locked;
    for (qsizetype index = 0; index + 1 < revisions.size(); ++index) {
        const qsizetype shownBefore = first.texts().size();
        preview.push({revisions[index], {}});
        ASSERT_TRUE(waitForEvent([&] { return first.texts().size() > shownBefore; }));
    }
    ASSERT_TRUE(waitForEvent([&] { return !cancelKey.boundShortcuts().isEmpty(); }));
    ASSERT_TRUE(speakTheSentence());
    const qint64 clipboardBefore = pasteboard.changeCount();
    preview.push({revisions.last(), {}});
    // A paste of the newest words is on its way as Escape is pressed: its
    // keystroke has reached the desktop (Escape beside its Ctrl would be
    // Ctrl+Escape), the field may not have read it yet.
    ASSERT_TRUE(waitForEvent([&] { return pasteboard.changeCount() > clipboardBefore; }));
    ASSERT_TRUE(applicationKeysTaken());
    const QString shownAtEscape = lastShown(first);
    press({escape});
    release({escape});
    // The user's hand, not a wait for anything.
    std::future<void> turned = move.after ? turnToSecond.activateAfter(*move.after) : std::future<void>();
    ASSERT_TRUE(waitForEvent([&] {
        return (!turned.valid() || turned.wait_for(0s) == std::future_status::ready)
            && dictation.phase() == DictationPhase::idle();
    }));
    if (!move.after)
        turnToSecond.activate();
    ASSERT_TRUE(waitForEvent([&] { return second.isActive(); }));
    EXPECT_TRUE(waitForEvent([&] { return clipboardText() == QStringLiteral("keep me"); }));
    // A key typed now shows that the other application has been given every key before it.
    press({keyA});
    release({keyA});
    ASSERT_TRUE(waitForEvent([&] { return second.lastText().endsWith(QLatin1Char('a')); }));

    const QString words = dictation.lastTranscription();
    ASSERT_TRUE(words.contains(QStringLiteral("café – naïve"))) << words.toStdString();
    // Keys still unsent as the compositor switches never go; those already
    // on their way to it can reach the other application only as that
    // paste's keystroke, never as a key that deletes or selects, and the
    // paste hands it nothing.
    QStringList pressed = second.pressedKeys();
    if (move.mayMeetTheLastPaste)
        pressed.removeIf(
            [](const QString &key) { return key == QStringLiteral("Control_L") || key == QStringLiteral("v"); });
    EXPECT_EQ(pressed, QStringList{QStringLiteral("a")}) << second.pressedKeys().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(second.lastText().toStdString(), "a");
    // Told delivered only where the first field holds the words; else they
    // wait for copying, and what it showed at Escape stays.
    std::printf("turned %s after Escape: the other application got the keys %s; %s; the first field holds %lld of "
                "the words' %lld characters%s, %lld at Escape\n",
                move.name, qPrintable(second.pressedKeys().join(QLatin1Char(' '))),
                dictation.lastDeliveryNeedsCopy() ? "told ready to copy" : "told delivered",
                qlonglong(lastShown(first).size()), qlonglong(words.size()),
                lastShown(first) == words                ? ", all of them"
                    : words.startsWith(lastShown(first)) ? ", a beginning of them"
                                                         : ", not as a beginning of them",
                qlonglong(shownAtEscape.size()));
    EXPECT_GE(lastShown(first).size(), shownAtEscape.size()) << lastShown(first).toStdString();
    if (dictation.lastDeliveryNeedsCopy()) {
        EXPECT_EQ(dictation.statusMessage(), copyOnlyStatus);
        EXPECT_TRUE(lastShown(first).startsWith(shownAtEscape)) << lastShown(first).toStdString();
    } else
        EXPECT_EQ(lastShown(first).toStdString(), words.toStdString());
    EXPECT_FALSE(sawError);
}

INSTANTIATE_TEST_SUITE_P(FocusMoves, WaylandFocusMoveRoad,
                         ::testing::Values(FocusMove{"AtOnce", 0ms}, FocusMove{"ATwentiethOfASecondLater", 50ms, true},
                                           FocusMove{"ATenthOfASecondLater", 100ms, true},
                                           FocusMove{"AFifthOfASecondLater", 200ms},
                                           FocusMove{"HalfASecondLater", 500ms}, FocusMove{"ASecondLater", 1000ms},
                                           FocusMove{"OnceTheDictationEnded", std::nullopt}),
                         [](const ::testing::TestParamInfo<FocusMove> &info) { return info.param.name; });

// How long after the first dictation's release the chord goes down again:
// while the first one's words may still be on their way, or once they are in;
// and how long the engine takes over each recording: at once, as long as a
// real engine's final pass (the words ready later than the release's own
// moment for going at once), or longer than the hand takes to come back.
struct SecondPress {
    const char *name;
    std::chrono::milliseconds after{0};
    std::chrono::milliseconds engineTakes{0};
};

class WaylandSecondDictationRoad : public WaylandDictationRoad, public ::testing::WithParamInterface<SecondPress> { };

// Two held dictations, the second begun right after the first: both texts
// arrive in order, or one that cannot is told to wait for copying; the
// application's own keys never end the user's chord, and a paste never
// joins it (Ctrl+Alt+V gives the field a `v` and no text).
TEST_P(WaylandSecondDictationRoad, BothDictationsArriveInOrderOrWaitForCopyingAndNeitherIsCut)
{
    const SecondPress second = GetParam();
    const QStringList spoken{QStringLiteral("first dictation. "), QStringLiteral("second dictation.")};
    auto &dictation = makeControllerHearing(spoken, second.engineTakes);
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    pasteboard.setPlainText(QStringLiteral("keep me"));
    ASSERT_TRUE(listen());

    int keyChanges = 0;
    QObject::connect(&dictation.hotkeyManager(), &HotkeyManager::dictationKeyDownChanged, [&] { ++keyChanges; });

    press({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::recording(); }));
    ASSERT_TRUE(speakTheSentence());
    // Let go of and pressed again in a person's rhythm, whatever the main thread does.
    std::future<bool> played = playKeys({{keyD, false},
                                         {leftAlt, false},
                                         {leftControl, false},
                                         {leftControl, true, second.after},
                                         {leftAlt, true},
                                         {keyD, true}});
    ASSERT_TRUE(waitForEvent([&] { return played.wait_for(0s) == std::future_status::ready; }));
    EXPECT_TRUE(played.get());
    // The listener has heard the chord go down again (down, up, down).
    ASSERT_TRUE(waitForEvent([&] { return keyChanges >= 3; }));
    ASSERT_TRUE(speakTheSentence());
    release({leftControl, leftAlt, keyD});
    ASSERT_TRUE(keyboardKeysTaken());
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));
    EXPECT_TRUE(waitForEvent([&] { return clipboardText() == QStringLiteral("keep me"); }));
    // A key typed now shows that the field has been given every key before it.
    press({keyA});
    release({keyA});
    ASSERT_TRUE(waitForEvent([&] { return lastShown(field).endsWith(QLatin1Char('a')); }));

    // Every text recorded, oldest first, and whether it was told delivered.
    QStringList recorded;
    for (const HistoryEntry &entry : history->entries())
        recorded.prepend(entry.text);
    const QStringList dispatched = diagnostics.valuesOf(QStringLiteral("delivery"), QStringLiteral("dispatched"));
    ASSERT_EQ(recorded.size(), dispatched.size()) << recorded.join(QStringLiteral(" | ")).toStdString();
    QStringList actions;
    for (HotkeyAction action : hotkeyActions)
        actions.append(hotkeyActionName(action));
    QStringList told;
    for (qsizetype index = 0; index < recorded.size(); ++index)
        told.append(recorded[index]
                    + (dispatched[index] == QStringLiteral("true") ? QStringLiteral(" (delivered)")
                                                                   : QStringLiteral(" (ready to copy)")));
    std::printf("pressed again %s: the hotkey engine told %s; recorded %s; the field holds \"%s\"\n", second.name,
                qPrintable(actions.join(QStringLiteral(", "))), qPrintable(told.join(QStringLiteral(" | "))),
                qPrintable(lastShown(field)));
    ASSERT_FALSE(recorded.isEmpty());
    EXPECT_EQ(recorded.first(), spoken.first().trimmed());
    QString arrived;
    for (qsizetype index = 0; index < recorded.size(); ++index) {
        if (dispatched[index] == QStringLiteral("true"))
            arrived += recorded[index];
    }
    EXPECT_EQ(lastShown(field).toStdString(), (arrived + QStringLiteral("a")).toStdString());
    EXPECT_EQ(
        hotkeyActions,
        QList<HotkeyAction>({HotkeyAction::Begin, HotkeyAction::Commit, HotkeyAction::Begin, HotkeyAction::Commit}));
    EXPECT_EQ(recorded, QStringList({spoken[0].trimmed(), spoken[1].trimmed()}));
    EXPECT_FALSE(sawError);
}

INSTANTIATE_TEST_SUITE_P(
    SecondPresses, WaylandSecondDictationRoad,
    ::testing::Values(SecondPress{"ATenthOfASecondLater", 100ms}, SecondPress{"ThreeTenthsOfASecondLater", 300ms},
                      SecondPress{"MoreThanHalfASecondLater", 600ms},
                      SecondPress{"ATenthOfASecondLaterBesideARealEngine", 100ms, realEngineTakes},
                      SecondPress{"ATenthAndAHalfLaterBesideARealEngine", 150ms, realEngineTakes},
                      SecondPress{"ThreeTenthsOfASecondLaterBesideARealEngine", 300ms, realEngineTakes},
                      SecondPress{"ATenthOfASecondLaterBesideASlowEngine", 100ms, 150ms},
                      SecondPress{"ATenthAndAHalfLaterBesideASlowEngine", 150ms, 150ms}),
    [](const ::testing::TestParamInfo<SecondPress> &info) { return info.param.name; });

// The first dictation's words are ready only once the chord is down again
// (an engine slower than the hand): the new dictation records at once, and
// those words wait for copying, so no key of ours joins the chord or ends it.
TEST_F(WaylandDictationRoad, WordsReadyWhileTheChordIsHeldAgainWaitForCopyingAndTheNewDictationRecords)
{
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->result.text = QStringLiteral("first dictation.");
    transcriber->holdTranscriptions = true;
    auto &dictation = makeController(transcriber);
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    pasteboard.setPlainText(QStringLiteral("keep me"));
    ASSERT_TRUE(listen());
    int activations = 0;
    int deactivations = 0;
    QObject::connect(&shortcuts, &PortalShortcutSession::activated, [&] { ++activations; });
    QObject::connect(&shortcuts, &PortalShortcutSession::deactivated, [&] { ++deactivations; });

    press({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::recording(); }));
    ASSERT_TRUE(speakTheSentence());
    release({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::transcribing(); }));
    const int activationsBefore = activations;
    press({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return activations > activationsBefore; }));
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::recording(); }));
    transcriber->holdTranscriptions = false;
    transcriber->release();
    ASSERT_TRUE(waitForEvent([&] { return !history->entries().isEmpty(); }));
    transcriber->result.text = QStringLiteral("second dictation.");
    ASSERT_TRUE(applicationKeysTaken());
    // What the keys taken so far made the desktop say of the chord (a key
    // pressed beside the chord would end it too) has arrived within the bound
    // an Escape's signal is given behind a release.
    bool answered = false;
    QObject context;
    const Clock::MonotonicTime taken{std::chrono::nanoseconds(SignalArrivals::now())};
    shortcuts.afterSignalsArrivedBy(taken + WaylandKeyEventSource::escapeFollowsReleaseWithin, &context,
                                    [&] { answered = true; });
    ASSERT_TRUE(waitForEvent([&] { return answered; }));
    EXPECT_EQ(deactivations, 1) << "the chord held again was ended before its release";
    EXPECT_EQ(lastShown(field), QString());
    EXPECT_EQ(dictation.phase(), DictationPhase::recording());
    EXPECT_TRUE(dictation.lastDeliveryNeedsCopy());
    ASSERT_TRUE(speakTheSentence());
    release({leftControl, leftAlt, keyD});

    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));
    ASSERT_TRUE(waitForEvent([&] { return !lastShown(field).isEmpty(); }));
    EXPECT_EQ(lastShown(field).toStdString(), "second dictation.");
    ASSERT_EQ(history->entries().size(), 2);
    EXPECT_EQ(dictation.wordsToCopy(), QStringLiteral("first dictation."));
    EXPECT_EQ(
        hotkeyActions,
        QList<HotkeyAction>({HotkeyAction::Begin, HotkeyAction::Commit, HotkeyAction::Begin, HotkeyAction::Commit}));
    EXPECT_TRUE(waitForEvent([&] { return clipboardText() == QStringLiteral("keep me"); }));
    EXPECT_FALSE(sawError);
}

} // namespace
} // namespace vrell::testing
