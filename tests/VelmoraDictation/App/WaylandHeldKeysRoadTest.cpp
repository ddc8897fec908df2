// The dictation chord let go of as a person's hands do, in a headless KWin
// session with its desktop portals (run-in-headless-kwin): one key at a
// time, the modifiers held on after the shortcut ended while the words are
// pasted and for the key after them, and Escape pressed while the chord is
// still down.
#include "FakeTranscriber.h"
#include "WaitForEvent.h"
#include "WaylandDictationRoad.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using namespace std::chrono_literals;

// The evdev codes of the A and X keys, keys the field types.
constexpr int keyA = 30;
constexpr int keyX = 45;

class WaylandHeldKeysRoad : public WaylandDictationRoad {
public:
    // Releases the keys in the order given, one at a time.
    void releaseInOrder(std::initializer_list<int> keys)
    {
        for (int key : keys)
            keyboard.notifyKey(key, false);
    }
};

// How the user lets go of ⌃⌥D once the sentence is spoken.
struct ReleaseOrder {
    const char *name;
    // Let go of before D: the modifiers, or nothing.
    bool modifiersFirst = false;
    // Let go of together with D, in one burst.
    bool allAtOnce = false;
    // How long the modifiers stay down after D's release.
    std::chrono::milliseconds modifiersHeld{0};
};

class WaylandReleaseOrderRoad : public WaylandHeldKeysRoad, public ::testing::WithParamInterface<ReleaseOrder> { };

// The words reach the field whichever way the chord is let go of, with the
// user's clipboard back: the shortcut ends with the first key let go of, and
// the keys still held never join the paste.
TEST_P(WaylandReleaseOrderRoad, TheWordsArriveHoweverTheChordIsLetGoOf)
{
    const ReleaseOrder order = GetParam();
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->result.text = QStringLiteral("let go one key at a time");
    auto &dictation = makeController(transcriber);
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    pasteboard.setPlainText(QStringLiteral("keep me"));
    ASSERT_TRUE(listen());

    press({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::recording(); }));
    ASSERT_TRUE(speakTheSentence());
    bool allUp = false;
    if (order.allAtOnce) {
        releaseInOrder({keyD, leftAlt, leftControl});
        allUp = true;
    } else if (order.modifiersFirst) {
        releaseInOrder({leftAlt, leftControl});
        ASSERT_TRUE(keyboardKeysTaken());
        releaseInOrder({keyD});
        allUp = true;
    } else {
        releaseInOrder({keyD});
        ASSERT_TRUE(keyboardKeysTaken());
        // The user's hand, not a wait for anything: the modifiers come up
        // this long after D, whatever the application does meanwhile.
        QTimer::singleShot(order.modifiersHeld, [&] {
            releaseInOrder({leftControl, leftAlt});
            allUp = true;
        });
    }
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));

    EXPECT_TRUE(waitForEvent([&] {
        return focusedText(field.processIdentifier()) == QStringLiteral("let go one key at a time");
    })) << focusedText(field.processIdentifier()).value_or(QStringLiteral("(none)")).toStdString();
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
    EXPECT_FALSE(dictation.statusMessage()) << dictation.statusMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(waitForEvent([&] { return allUp; }));
    EXPECT_TRUE(keyboardKeysTaken());
    EXPECT_TRUE(waitForEvent([&] { return clipboardText() == QStringLiteral("keep me"); }));
    EXPECT_FALSE(sawError);
}

INSTANTIATE_TEST_SUITE_P(ReleaseOrders, WaylandReleaseOrderRoad,
                         ::testing::Values(ReleaseOrder{"DFirst"}, ReleaseOrder{"ModifiersFirst", true},
                                           ReleaseOrder{"AllAtOnce", false, true},
                                           ReleaseOrder{"ModifiersHeldATenthAfterD", false, false, 100ms},
                                           ReleaseOrder{"ModifiersHeldPartOfASecondAfterD", false, false, 400ms},
                                           ReleaseOrder{"ModifiersHeldOneAndAHalfSecondsAfterD", false, false, 1500ms}),
                         [](const ::testing::TestParamInfo<ReleaseOrder> &info) { return info.param.name; });

// What the user keeps down with Ctrl through the words, and how they come.
struct HeldCtrl {
    const char *name;
    bool altHeldThroughThePaste = false;
    // Live typing on and nothing shown while the chord was held, so the
    // words are placed at the release as typing places them.
    bool liveTyping = false;
};

class WaylandHeldCtrlRoad : public WaylandHeldKeysRoad, public ::testing::WithParamInterface<HeldCtrl> { };

// The user lets go of D and keeps Ctrl down through the words (Alt too, let
// go of once they are in), then presses A: Ctrl+A selects the field's text,
// and once Ctrl is up too, X replaces it.
TEST_P(WaylandHeldCtrlRoad, ACtrlHeldThroughTheWordsStillHoldsForTheNextKey)
{
    const auto [name, altHeldThroughThePaste, liveTyping] = GetParam();
    settings->setLiveTyping(liveTyping);
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->canStream = liveTyping;
    transcriber->result.text = QStringLiteral("select me");
    auto &dictation = makeController(transcriber);
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    ASSERT_TRUE(listen());

    press({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::recording(); }));
    ASSERT_EQ(transcriber->streams.size(), liveTyping ? 1 : 0) << "the field's caret takes live typing";
    ASSERT_TRUE(speakTheSentence());
    releaseInOrder({keyD});
    if (!altHeldThroughThePaste)
        releaseInOrder({leftAlt});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));
    ASSERT_TRUE(waitForEvent([&] { return focusedText(field.processIdentifier()) == QStringLiteral("select me"); }))
        << focusedText(field.processIdentifier()).value_or(QStringLiteral("(none)")).toStdString();
    ASSERT_TRUE(poster.canPost());
    // The paste's keys are all taken before the user's next one.
    ASSERT_TRUE(applicationKeysTaken());
    if (altHeldThroughThePaste)
        releaseInOrder({leftAlt});
    press({keyA});
    release({keyA});
    releaseInOrder({leftControl});
    press({keyX});
    release({keyX});
    // Whether A selected or typed, the field ends with the X.
    ASSERT_TRUE(waitForEvent([&] { return field.lastText().endsWith(QLatin1Char('x')); }));

    EXPECT_EQ(focusedText(field.processIdentifier()), QStringLiteral("x"));
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
    EXPECT_FALSE(sawError);
}

INSTANTIATE_TEST_SUITE_P(HeldModifiers, WaylandHeldCtrlRoad,
                         ::testing::Values(HeldCtrl{"CtrlAlone"}, HeldCtrl{"CtrlAndAlt", true},
                                           HeldCtrl{"CtrlAloneThroughLiveTypedWords", false, true}),
                         [](const ::testing::TestParamInfo<HeldCtrl> &info) { return info.param.name; });

class WaylandHeldEscapeRoad : public WaylandHeldKeysRoad, public ::testing::WithParamInterface<bool> { };

// Escape pressed while ⌃⌥D is held comes with the chord's modifiers; it
// cancels the dictation and is not given to the application, whichever the
// user then lets go of first.
TEST_P(WaylandHeldEscapeRoad, EscapeDuringAHeldChordCancelsIt)
{
    const bool escapeLetGoFirst = GetParam();
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->result.text = QStringLiteral("never typed");
    auto &dictation = makeController(transcriber);
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    ASSERT_TRUE(listen());

    press({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::recording(); }));
    // Escape is bound only while a dictation runs: plain and with the chord's modifiers.
    ASSERT_TRUE(waitForEvent([&] { return cancelKey.boundShortcuts().size() == 2; }));
    ASSERT_TRUE(speakTheSentence());
    press({escape});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));
    if (escapeLetGoFirst) {
        releaseInOrder({escape, keyD, leftAlt, leftControl});
    } else {
        releaseInOrder({keyD, leftAlt, leftControl});
        ASSERT_TRUE(keyboardKeysTaken());
        releaseInOrder({escape});
    }
    // A key typed after them shows that the field has been given every key before it.
    press({keyA});
    release({keyA});
    ASSERT_TRUE(waitForEvent([&] { return field.lastText().endsWith(QLatin1Char('a')); }));

    EXPECT_EQ(hotkeyActions, QList<HotkeyAction>({HotkeyAction::Begin, HotkeyAction::Cancel}));
    // Worked out while the release waited for an Escape, the words are dropped.
    EXPECT_TRUE(history->entries().isEmpty());
    EXPECT_TRUE(dictation.lastTranscription().isEmpty());
    EXPECT_EQ(focusedText(field.processIdentifier()), QStringLiteral("a"));
    // The field saw the chord's modifiers go down (together, in either
    // order), as on any desktop, but no Escape.
    QStringList pressed = field.pressedKeys();
    std::sort(pressed.begin(), pressed.end());
    EXPECT_EQ(pressed, QStringList({QStringLiteral("Alt_L"), QStringLiteral("Control_L"), QStringLiteral("a")}));
    EXPECT_FALSE(sawError);
    // Escape belongs to the other applications again.
    EXPECT_TRUE(waitForEvent([&] { return cancelKey.boundShortcuts().isEmpty(); }));
}

INSTANTIATE_TEST_SUITE_P(ReleaseOrders, WaylandHeldEscapeRoad, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "EscapeLetGoFirst" : "ChordLetGoFirst";
                         });

} // namespace
} // namespace vrell::testing
