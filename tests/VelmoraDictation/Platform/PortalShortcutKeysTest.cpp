// The global-shortcuts portal's signals as key events: the triggers asked
// for, and hold, tap and double tap through the real hotkey manager.
#include "Platform/PortalShortcutKeys.h"
#include "FakeDesktop.h"
#include "FakeKeyEvents.h"
#include "FakePrivacyProbe.h"
#include "Hotkey/HotkeyManager.h"
#include "ManualClock.h"
#include "Permissions/Permissions.h"
#include "Platform/Linux/WaylandKeyEventSource.h"

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using namespace std::chrono_literals;
using enum HotkeyAction;

constexpr quint64 control = ModifierFlag::Control;
constexpr quint64 option = ModifierFlag::Option;
constexpr quint64 shift = ModifierFlag::Shift;
constexpr quint64 command = ModifierFlag::Command;

TEST(PortalShortcutKeys, TriggersNameTheModifiersAndTheKeysym)
{
    const struct {
        KeyChord chord;
        const char *trigger;
    } cases[] = {
        {{KeyCode::D, control | option}, "CTRL+ALT+D"},
        {{KeyCode::M, control | command}, "CTRL+LOGO+M"},
        {{49 /* Space */, shift | command}, "SHIFT+LOGO+space"},
        {{96 /* F5 */, 0}, "F5"},
        {{KeyCode::Escape, 0}, "Escape"},
    };
    for (const auto &item : cases) {
        EXPECT_EQ(PortalShortcutKeys::trigger(item.chord, &WaylandKeyEventSource::keysymName),
                  QString::fromLatin1(item.trigger));
    }
    // Fn has no key on Linux: nothing to bind.
    EXPECT_EQ(PortalShortcutKeys::trigger({63, control}, &WaylandKeyEventSource::keysymName), std::nullopt);
}

TEST(PortalShortcutKeys, AChangedKeyComesUnderANewIdAndEscapeOnlyWhenAsked)
{
    const auto name = &WaylandKeyEventSource::keysymName;
    const auto idle = PortalShortcutKeys::shortcuts({KeyChord{KeyCode::D, control | option}, std::nullopt, false},
                                                    name);
    ASSERT_EQ(idle.size(), 1);
    EXPECT_EQ(idle[0].preferredTrigger, QStringLiteral("CTRL+ALT+D"));
    const auto changed = PortalShortcutKeys::shortcuts({KeyChord{KeyCode::M, control | option}, std::nullopt, false},
                                                       name);
    ASSERT_EQ(changed.size(), 1);
    // The desktop keeps the first trigger stored for an id.
    EXPECT_NE(changed[0].id, idle[0].id);
    const auto recording = PortalShortcutKeys::shortcuts({KeyChord{KeyCode::D, control | option}, std::nullopt, true},
                                                         name);
    ASSERT_EQ(recording.size(), 2);
    EXPECT_EQ(recording[0], idle[0]);
    EXPECT_EQ(recording[1].chord, (KeyChord{KeyCode::Escape, 0}));
    // Escape pressed while the chord is down comes with the chord's modifiers.
    const auto held = PortalShortcutKeys::shortcuts(
        {KeyChord{KeyCode::D, control | option}, std::nullopt, true, control | option}, name);
    ASSERT_EQ(held.size(), 3);
    EXPECT_EQ(held[1], recording[1]);
    EXPECT_EQ(held[2].chord, (KeyChord{KeyCode::Escape, control | option}));
    EXPECT_EQ(held[2].preferredTrigger, QStringLiteral("CTRL+ALT+Escape"));
    EXPECT_NE(held[2].id, held[1].id);
}

TEST(PortalShortcutKeys, RepeatsAndMissingTimeStampsBecomeKeyboardEvents)
{
    PortalShortcutKeys keys;
    keys.setBound(PortalShortcutKeys::shortcuts({KeyChord{KeyCode::D, control | option}, std::nullopt, false},
                                                &WaylandKeyEventSource::keysymName));
    const QString id = keys.bound()[0].id;

    EXPECT_EQ(keys.deactivated(id, 0, 5), std::nullopt); // never pressed
    EXPECT_EQ(keys.activated(QStringLiteral("other"), 0, 5), std::nullopt);
    const auto press = keys.activated(id, 0, 100);
    ASSERT_TRUE(press);
    EXPECT_EQ(*press,
              (KeyEvent{KeyEventType::KeyDown, KeyCode::D, control | option, 100, false, false,
                        Clock::MonotonicTime(100ns)}));
    EXPECT_TRUE(keys.isHoldingKey());
    const auto repeat = keys.activated(id, 0, 750);
    ASSERT_TRUE(repeat);
    EXPECT_TRUE(repeat->isAutorepeat);
    EXPECT_EQ(repeat->timestamp, 100u);
    const auto release = keys.deactivated(id, 0, 900);
    ASSERT_TRUE(release);
    EXPECT_EQ(
        *release,
        (KeyEvent{KeyEventType::KeyUp, KeyCode::D, control | option, 900, false, false, Clock::MonotonicTime(900ns)}));
    EXPECT_FALSE(keys.isHoldingKey());
    // A time stamp of the desktop's own is kept.
    EXPECT_EQ(keys.activated(id, 42, 1000)->timestamp, 42u);
}

// The portal's signal sequences fed through the translation into the real
// hotkey manager, on a clock the test moves.
class PortalHotkeyRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        keys.setBound(PortalShortcutKeys::shortcuts({KeyChord{KeyCode::D, control | option}, std::nullopt, false},
                                                    &WaylandKeyEventSource::keysymName));
        id = keys.bound()[0].id;
        QObject::connect(&manager, &HotkeyManager::actionTriggered,
                         [this](HotkeyAction action) { actions.append(action); });
        ASSERT_TRUE(manager.start());
    }

    quint64 now() const
    {
        return quint64(
            std::chrono::duration_cast<std::chrono::nanoseconds>(clock.monotonicNow().time_since_epoch()).count());
    }
    void activated(std::chrono::milliseconds after)
    {
        clock.advance(after);
        if (const auto event = keys.activated(id, 0, now()))
            source.deliver(*event);
    }
    void deactivated(std::chrono::milliseconds after)
    {
        clock.advance(after);
        if (const auto event = keys.deactivated(id, 0, now()))
            source.deliver(*event);
    }

    // A signal that arrived at `at` on the monotonic clock, handled once the
    // main thread has been busy for `stall` more.
    void arrivesThenWaits(bool press, std::chrono::milliseconds at, std::chrono::milliseconds stall)
    {
        const quint64 arrival = quint64(std::chrono::nanoseconds(at).count());
        const auto event = press ? keys.activated(id, 0, arrival) : keys.deactivated(id, 0, arrival);
        clock.advance(stall);
        if (event)
            source.deliver(*event);
    }

    PortalShortcutKeys keys;
    QString id;
    FakeKeyEventSource source;
    FakeKeyEventPoster poster;
    FakePrivacyProbe privacy;
    Permissions permissions{privacy};
    MemoryDiagnostics diagnostics;
    ManualClock clock;
    HotkeyManager manager{Hotkey{KeyCode::D, control | option, false}, true,
                          HotkeyManager::Services{source, poster, permissions, diagnostics, clock},
                          [](std::function<void()> work) { work(); }};
    QList<HotkeyAction> actions;
};

TEST_F(PortalHotkeyRoad, AHoldWithAutorepeatCommitsOnce)
{
    activated(0ms);
    // What Plasma sends during a 1.5 s hold: repeats from 0.65 s, every 40 ms.
    activated(650ms);
    for (int repeat = 0; repeat < 20; ++repeat)
        activated(40ms);
    deactivated(50ms);
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin, Commit}));
}

TEST_F(PortalHotkeyRoad, ATapCancelsAndADoubleTapLocks)
{
    activated(0ms);
    deactivated(60ms);
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin, Cancel}));
    activated(200ms);
    deactivated(60ms);
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin, Cancel, Begin, Lock}));
    // Locked, the next press and release change nothing; Escape ends it.
    activated(2000ms);
    deactivated(60ms);
    EXPECT_EQ(actions.size(), 4);
    EXPECT_TRUE(source.boundKeys.last().cancel);
}

TEST_F(PortalHotkeyRoad, EscapeWithTheChordsModifiersCancelsAHold)
{
    PortalShortcutKeys cancelKey;
    cancelKey.setBound(PortalShortcutKeys::shortcuts({std::nullopt, std::nullopt, true, control | option},
                                                     &WaylandKeyEventSource::keysymName));
    ASSERT_EQ(cancelKey.bound().size(), 2);
    activated(0ms);
    clock.advance(800ms);
    source.deliver(*cancelKey.activated(cancelKey.bound()[1].id, 0, now()));
    deactivated(100ms);
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin, Cancel}));
}

TEST_F(PortalHotkeyRoad, AQuickDoubleTapLocksHoweverLateTheMainThreadHandlesIt)
{
    // Two 50 ms taps 120 ms apart, each signal handled 250 ms after the one
    // before, as when beginning the recording holds the main thread.
    arrivesThenWaits(true, 0ms, 250ms);
    arrivesThenWaits(false, 50ms, 250ms);
    arrivesThenWaits(true, 170ms, 250ms);
    arrivesThenWaits(false, 220ms, 250ms);
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin, Cancel, Begin, Lock}));
}

} // namespace
} // namespace vrell::testing
