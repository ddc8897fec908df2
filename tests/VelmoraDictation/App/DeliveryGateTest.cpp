#include "App/DeliveryGate.h"
#include "DictationControllerFixture.h"

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

// A delivery gate over the frontmost-application, focus and input-watch
// doubles; Escape belongs to the hotkey while `recording`.
class DeliveryGateTest : public DictationServicesTest {
public:
    DeliveryGate &makeGate()
    {
        gate = std::make_unique<DeliveryGate>(
            DeliveryGate::Services{workspace, accessibility, permissions, inputWatch, authorization, *settings, poster},
            [this] { return recording; });
        return *gate;
    }

    bool recording = true;
    std::unique_ptr<DeliveryGate> gate;
};

TEST_F(DeliveryGateTest, InputElsewhereClosesTheGateAndOwnInputDoesNot)
{
    struct Case {
        const char *name;
        WatchedInput input;
        bool stillOpen;
    };
    const quint64 optionFlags = ModifierFlag::Option;
    const QList<Case> cases{
        {"click elsewhere", {WatchedInput::Kind::MouseDown}, false},
        {"another key", {WatchedInput::Kind::KeyDown, KeyCode::Space}, false},
        {"the hotkey with other modifiers",
         {WatchedInput::Kind::KeyDown, KeyCode::Space, ModifierFlag::Control},
         false},
        {"switch application", {WatchedInput::Kind::Activation, 0, 0, false, false, 77}, false},
        {"same application again", {WatchedInput::Kind::Activation, 0, 0, false, false, processIdentifier}, true},
        {"escape while recording", {WatchedInput::Kind::KeyDown, KeyCode::Escape}, true},
        {"the hotkey itself", {WatchedInput::Kind::KeyDown, KeyCode::Space, optionFlags}, true},
        {"own synthetic key", {WatchedInput::Kind::KeyDown, KeyCode::V, 0, true}, true},
        {"click in the indicator", {WatchedInput::Kind::MouseDown, 0, 0, false, true}, true},
    };
    settings->setHotkey(Hotkey{KeyCode::Space, ModifierFlag::Option, false});
    auto &delivery = makeGate();
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        delivery.open();
        EXPECT_TRUE(inputWatch.isWatching());
        inputWatch.deliver(testCase.input);
        EXPECT_EQ(delivery.allowsPaste(), testCase.stillOpen);
        EXPECT_EQ(delivery.allowsLiveTyping(), testCase.stillOpen);
        delivery.close();
        EXPECT_FALSE(inputWatch.isWatching());
    }

    // Once the recording ended, Escape is the user's again.
    recording = false;
    delivery.open();
    inputWatch.deliver({WatchedInput::Kind::KeyDown, KeyCode::Escape});
    EXPECT_FALSE(delivery.allowsPaste());
}

// Where the session names windows, the recording's place is the window
// active as it began: any other window is elsewhere, one of the same
// application too. News naming no window is held to the process.
TEST_F(DeliveryGateTest, AnotherWindowIsElsewhereWhicheverProcessOwnsIt)
{
    struct Case {
        const char *name;
        QString originWindow;
        qint32 process;
        QString window;
        bool stillOpen;
    };
    const QString origin = QStringLiteral("{origin}");
    const QString other = QStringLiteral("{other}");
    const QList<Case> cases{
        {"another window of the same application", origin, processIdentifier, other, false},
        {"the same window again", origin, processIdentifier, origin, true},
        {"a window of another application", origin, 77, other, false},
        {"no window active", origin, 0, QString(), false},
        {"news of the same application naming no window", origin, processIdentifier, QString(), true},
        {"news of another application naming no window", origin, 77, QString(), false},
        {"no window named at the start, the same application", QString(), processIdentifier, other, true},
        {"no window named at the start, another application", QString(), 77, other, false},
    };
    auto &delivery = makeGate();
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        inputWatch.active = testCase.originWindow;
        delivery.open();
        // What the session names active later is news, not the origin.
        inputWatch.active = testCase.window;
        inputWatch.deliver({WatchedInput::Kind::Activation, 0, 0, false, false, testCase.process, testCase.window});
        EXPECT_EQ(delivery.allowsPaste(), testCase.stillOpen);
        EXPECT_EQ(delivery.allowsLiveTyping(), testCase.stillOpen);
        delivery.close();
    }
}

// The keys of ours not yet taken by the desktop when the user moves on
// would reach wherever they are now: they are dropped as the gate closes,
// once.
TEST_F(DeliveryGateTest, ClosingOnTheUsersMoveDropsTheKeysStillOnTheirWay)
{
    auto &delivery = makeGate();
    delivery.open();
    inputWatch.deliver({WatchedInput::Kind::Activation, 0, 0, false, false, processIdentifier});
    EXPECT_EQ(poster.undeliveredDrops, 0);
    inputWatch.deliver({WatchedInput::Kind::Activation, 0, 0, false, false, 77});
    EXPECT_EQ(poster.undeliveredDrops, 1);
    inputWatch.deliver({WatchedInput::Kind::MouseDown});
    EXPECT_FALSE(delivery.allowsLiveTyping());
    EXPECT_EQ(poster.undeliveredDrops, 1);

    EXPECT_FALSE(delivery.droppedKeys()) << "nothing was on its way";

    // The focus read anew is elsewhere, and keys were on their way.
    poster.dropsKeys = true;
    delivery.open();
    workspace.frontmost = FrontmostApplication{77, QStringLiteral("Other")};
    EXPECT_FALSE(delivery.allowsLiveTyping());
    EXPECT_EQ(poster.undeliveredDrops, 2);
    EXPECT_TRUE(delivery.droppedKeys());
    delivery.open();
    EXPECT_FALSE(delivery.droppedKeys());
}

TEST_F(DeliveryGateTest, AMovedSelectionBlocksPasteButNotLiveTyping)
{
    auto &delivery = makeGate();
    delivery.open();
    focusCaret(9);
    EXPECT_TRUE(delivery.allowsLiveTyping());
    EXPECT_FALSE(delivery.allowsPaste());
    // A refusal closes the gate for the rest of the recording.
    focusCaret(5);
    EXPECT_FALSE(delivery.allowsLiveTyping());

    delivery.open();
    accessibility.focus[processIdentifier] = FocusedElement{{QStringLiteral(":1.7"), QStringLiteral("/other")},
                                                            TextRange{5, 0}};
    EXPECT_FALSE(delivery.allowsLiveTyping());
}

TEST_F(DeliveryGateTest, ItStaysClosedWithoutTheSessionItsPermissionOrAnOrigin)
{
    struct Case {
        const char *name;
        std::function<void(DeliveryGateTest &)> arrange;
    };
    const QList<Case> cases{
        {"signed out", [](DeliveryGateTest &test) { test.authorization.authorized = false; }},
        {"no accessibility", [](DeliveryGateTest &test) { test.privacy.accessibility = false; }},
        {"another application in front",
         [](DeliveryGateTest &test) {
             test.workspace.frontmost = FrontmostApplication{77, QStringLiteral("Other")};
         }},
        {"invalidated", [](DeliveryGateTest &test) { test.gate->invalidate(); }},
        {"closed", [](DeliveryGateTest &test) { test.gate->close(); }},
    };
    auto &delivery = makeGate();
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        authorization.authorized = true;
        privacy.accessibility = true;
        workspace.frontmost = FrontmostApplication{processIdentifier, QStringLiteral("Editor")};
        delivery.open();
        testCase.arrange(*this);
        EXPECT_FALSE(delivery.allowsPaste());
        EXPECT_FALSE(delivery.allowsLiveTyping());
    }

    // Nothing in front when the recording began.
    workspace.frontmost.reset();
    delivery.open();
    EXPECT_FALSE(delivery.originTakesLiveTyping());
    workspace.frontmost = FrontmostApplication{processIdentifier, QStringLiteral("Editor")};
    EXPECT_FALSE(delivery.allowsPaste());
}

// The accessibility bus still starting as the recording began: the focus
// first read in the origin's application once it answers is the origin's, and
// the words go there as they would have had it answered at once.
TEST_F(DeliveryGateTest, AnOriginNotReachedAtTheStartTakesTheFocusFirstReadThere)
{
    auto &delivery = makeGate();
    accessibility.unreached.insert(processIdentifier);
    delivery.open();
    EXPECT_FALSE(delivery.originTakesLiveTyping());
    accessibility.unreached.clear();
    EXPECT_TRUE(delivery.allowsPaste());
    // From then on it is held to that focus.
    focusCaret(9);
    EXPECT_FALSE(delivery.allowsPaste());

    // Another application in front by the time the bus answers.
    accessibility.unreached.insert(processIdentifier);
    delivery.open();
    accessibility.unreached.clear();
    workspace.frontmost = FrontmostApplication{77, QStringLiteral("Other")};
    EXPECT_FALSE(delivery.allowsPaste());

    // An application never reached (not accessible at all) keeps its place.
    workspace.frontmost = FrontmostApplication{processIdentifier, QStringLiteral("Editor")};
    accessibility.unreached.insert(processIdentifier);
    delivery.open();
    EXPECT_TRUE(delivery.allowsPaste());
}

TEST_F(DeliveryGateTest, LiveTypingNeedsACaretWithoutSelection)
{
    auto &delivery = makeGate();
    EXPECT_FALSE(delivery.originTakesLiveTyping());
    delivery.open();
    EXPECT_TRUE(delivery.originTakesLiveTyping());

    focusCaret(3, 4);
    delivery.open();
    EXPECT_FALSE(delivery.originTakesLiveTyping());

    accessibility.focus.remove(processIdentifier);
    delivery.open();
    EXPECT_FALSE(delivery.originTakesLiveTyping());
    delivery.close();
    EXPECT_FALSE(delivery.originTakesLiveTyping());
}

} // namespace
} // namespace vrell::testing
