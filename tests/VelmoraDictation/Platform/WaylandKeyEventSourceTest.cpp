// The Wayland key source over doubles of its two portal sessions, feeding the
// real hotkey manager: a portal session being replaced loses every key that
// reaches the desktop meanwhile, so keys must never be pressed into one.
#include "Platform/Linux/WaylandKeyEventSource.h"
#include "FakeDesktop.h"
#include "FakeKeyEvents.h"
#include "FakePortalShortcutSession.h"
#include "FakePrivacyProbe.h"
#include "Hotkey/HotkeyManager.h"
#include "ManualClock.h"
#include "Permissions/Permissions.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using namespace std::chrono_literals;
using enum HotkeyAction;

constexpr quint64 control = ModifierFlag::Control;
constexpr quint64 option = ModifierFlag::Option;

class WaylandKeyEventSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(&manager, &HotkeyManager::actionTriggered,
                         [this](HotkeyAction action) { actions.append(action); });
        ASSERT_TRUE(manager.start());
        settle();
        keys.answer();
        ASSERT_EQ(keys.boundIds().size(), 1);
        keysRequests = keys.requests.size();
    }

    // Lets the manager handle what it was told and the source bind what the
    // manager then asks for (each a turn of the event loop of its own).
    static void settle()
    {
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
    }
    // The dictation key, told by the keys' session.
    bool press(std::chrono::milliseconds after)
    {
        clock.advance(after);
        return keys.press(0);
    }
    bool release(std::chrono::milliseconds after)
    {
        clock.advance(after);
        return keys.release(0);
    }
    // Time passes without a key.
    void pass(std::chrono::milliseconds time)
    {
        clock.advance(time);
        keys.timePassed();
        cancelKey.timePassed();
        settle();
    }
    // Until a release held for an Escape that might come with it is told.
    void passTheReleasesHold() { pass(WaylandKeyEventSource::escapeFollowsReleaseWithin); }
    // A short tap whose press and release both arrive before the manager
    // handles either, as on a busy machine.
    void tap(std::chrono::milliseconds after)
    {
        EXPECT_TRUE(press(after));
        EXPECT_TRUE(release(60ms));
        settle();
        passTheReleasesHold();
    }
    void lock()
    {
        tap(0ms);
        cancelKey.answer();
        tap(200ms);
        cancelKey.answer();
        ASSERT_EQ(actions.mid(actions.size() - 4), QList<HotkeyAction>({Begin, Cancel, Begin, Lock}));
        // Escape, plain and with the chord's modifiers.
        ASSERT_EQ(cancelKey.boundIds().size(), 2);
    }

    ManualClock clock;
    FakePortalShortcutSession keys{clock};
    FakePortalShortcutSession cancelKey{clock};
    WaylandKeyEventSource source{keys, cancelKey};
    FakeKeyEventPoster poster;
    FakePrivacyProbe privacy;
    Permissions permissions{privacy};
    MemoryDiagnostics diagnostics;
    HotkeyManager manager{Hotkey{KeyCode::D, control | option, false}, true,
                          HotkeyManager::Services{source, poster, permissions, diagnostics, clock}};
    QList<HotkeyAction> actions;
    // How often the keys' session was asked to bind once listening began.
    qsizetype keysRequests = 0;
};

TEST_F(WaylandKeyEventSourceTest, EscapeComesAndGoesWithoutTheDictationKeyMissingAPress)
{
    lock();
    // Escape's binding under way: the dictation key is told all the same.
    EXPECT_TRUE(cancelKey.press(0));
    settle();
    EXPECT_EQ(actions.last(), Commit);
    EXPECT_FALSE(cancelKey.isAnswered());
    EXPECT_TRUE(cancelKey.requests.last().isEmpty());
    EXPECT_TRUE(press(100ms));
    settle();
    EXPECT_TRUE(release(400ms));
    settle();
    passTheReleasesHold();
    EXPECT_EQ(actions.mid(4), QList<HotkeyAction>({Commit, Begin, Commit}));
    // Only the first binding of the dictation key: its session was never replaced.
    EXPECT_EQ(keys.requests.size(), keysRequests);
    cancelKey.answer();
    EXPECT_TRUE(cancelKey.boundIds().isEmpty());
}

TEST_F(WaylandKeyEventSourceTest, EscapeEndsTheNextHandsFreeDictationTooWhenItsReleaseWasNeverTold)
{
    lock();
    // The binding ends while Escape is still down: its release never comes.
    EXPECT_TRUE(cancelKey.press(0));
    settle();
    cancelKey.answer();
    EXPECT_EQ(actions.last(), Commit);

    clock.advance(1s);
    lock();
    EXPECT_TRUE(cancelKey.press(0));
    settle();
    EXPECT_EQ(actions.last(), Commit);
}

TEST_F(WaylandKeyEventSourceTest, AChangedKeyWaitsForTheHeldKeysRelease)
{
    EXPECT_TRUE(press(0ms));
    settle();
    manager.setMeetingHotkey(Hotkey{KeyCode::M, control | option, false});
    settle();
    // Replacing the session now would lose the release and leave the key held.
    EXPECT_EQ(keys.requests.size(), keysRequests);
    EXPECT_TRUE(release(300ms));
    settle();
    passTheReleasesHold();
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin, Commit}));
    ASSERT_EQ(keys.requests.size(), keysRequests + 1);
    EXPECT_EQ(keys.requests.last().size(), 2);
}

// A dictation key held, with Escape bound beside it.
class WaylandHeldReleaseTest : public WaylandKeyEventSourceTest,
                               public ::testing::WithParamInterface<std::chrono::milliseconds> {
protected:
    void holdTheKey()
    {
        EXPECT_TRUE(press(0ms));
        settle();
        cancelKey.answer();
        ASSERT_EQ(cancelKey.boundIds().size(), 2);
    }
};

// The desktop ends the dictation key's activation when Escape is pressed
// during the hold, and says so first; Escape comes through its own session,
// as much later as the machine's load makes it. Escape cancels the hold.
TEST_P(WaylandHeldReleaseTest, EscapeThatEndsTheHeldKeysActivationCancelsIt)
{
    holdTheKey();
    EXPECT_TRUE(release(800ms));
    settle();
    pass(GetParam());
    EXPECT_TRUE(cancelKey.press(1));
    settle();
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin, Cancel}));
    passTheReleasesHold();
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin, Cancel}));
}

INSTANTIATE_TEST_SUITE_P(EscapeAfterTheRelease, WaylandHeldReleaseTest, ::testing::Values(0ms, 8ms, 30ms),
                         [](const ::testing::TestParamInfo<std::chrono::milliseconds> &info) {
                             return std::to_string(info.param.count()) + "ms";
                         });

// A release with no Escape near it commits once an Escape could no longer be
// on its way, and not before; a press of the key meanwhile is told after it.
TEST_F(WaylandHeldReleaseTest, AReleaseWithoutEscapeCommitsOnceEscapeCanNoLongerComeWithIt)
{
    holdTheKey();
    EXPECT_TRUE(release(800ms));
    settle();
    pass(WaylandKeyEventSource::escapeFollowsReleaseWithin - 1ms);
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin}));
    pass(1ms);
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin, Commit}));

    cancelKey.answer();
    holdTheKey();
    EXPECT_TRUE(release(800ms));
    EXPECT_TRUE(press(20ms));
    settle();
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin, Commit, Begin, Commit, Begin}));
}

TEST_F(WaylandKeyEventSourceTest, ASessionTheDesktopEndsEndsTheHoldAndListensOnlyOnceBoundAgain)
{
    QSignalSpy changed(&manager, &HotkeyManager::listenerChanged);
    EXPECT_TRUE(press(0ms));
    settle();
    keys.end();
    settle();
    // Its release would never come.
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin, Cancel}));
    EXPECT_FALSE(manager.isTapEnabled());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(press(100ms));

    keys.bindAgain();
    settle();
    EXPECT_TRUE(manager.isTapEnabled());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(press(100ms));
    settle();
    EXPECT_TRUE(release(300ms));
    settle();
    passTheReleasesHold();
    EXPECT_EQ(actions.mid(2), QList<HotkeyAction>({Begin, Commit}));
}

} // namespace
} // namespace vrell::testing
