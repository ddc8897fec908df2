#include "Hotkey/HotkeyManager.h"
#include "FakeDesktop.h"
#include "FakeKeyEvents.h"
#include "FakePrivacyProbe.h"
#include "ManualClock.h"
#include "Permissions/Permissions.h"

#include <gtest/gtest.h>

using namespace vrell;
using namespace std::chrono_literals;

namespace {

using enum HotkeyAction;

constexpr quint64 control = ModifierFlag::Control;
constexpr quint64 option = ModifierFlag::Option;
constexpr quint64 command = ModifierFlag::Command;

// The timestamp identifies a single physical event and matters only where the same one is
// delivered twice; the time that decides holds and taps comes from the clock.
KeyEvent keyDown(quint16 keyCode, quint64 flags = 0, quint64 timestamp = 0)
{
    return {KeyEventType::KeyDown, keyCode, flags, timestamp};
}
KeyEvent keyUp(quint16 keyCode, quint64 flags = 0)
{
    return {KeyEventType::KeyUp, keyCode, flags};
}
KeyEvent optionDown()
{
    return {KeyEventType::FlagsChanged, 58, 0x80020};
}
KeyEvent optionUp()
{
    return {KeyEventType::FlagsChanged, 58, 0};
}

// A manager over test doubles; input runs at once unless `deferInput` is set,
// in which case it waits in `scheduled`.
class HotkeyManagerTest : public ::testing::Test {
protected:
    void SetUp() override { makeManager(Hotkey::defaultDictation()); }

    void makeManager(const Hotkey &hotkey)
    {
        // The old manager goes first, so anything it still reports is cleared with the lists and
        // does not count for the new one. The clock, the diagnostics and the scheduled work are
        // carried over unless a test resets them.
        manager.reset();
        actions.clear();
        meetingPresses = 0;
        manager = std::make_unique<HotkeyManager>(
            hotkey, true, HotkeyManager::Services{source, poster, permissions, diagnostics, clock},
            [this](std::function<void()> work) {
                // The flag is read when work arrives, not when the manager is built, so a test can
                // switch from immediate to deferred input in the middle of a session.
                if (deferInput)
                    scheduled.append(std::move(work));
                else
                    work();
            });
        QObject::connect(manager.get(), &HotkeyManager::actionTriggered,
                         [this](HotkeyAction action) { actions.append(action); });
        QObject::connect(manager.get(), &HotkeyManager::meetingShortcutPressed, [this] { ++meetingPresses; });
    }

    // The gap is added before the event, so it is the time since the previous one: optionDown()
    // and then optionUp() with 300ms is a hold of 0.3 seconds.
    void deliver(const KeyEvent &event, std::chrono::milliseconds after = 0ms)
    {
        clock.advance(after);
        source.deliver(event);
    }

    void runScheduled()
    {
        // The list is emptied before the work runs. Anything scheduled meanwhile goes into the new
        // list and waits for the next call, without disturbing the loop.
        const auto work = std::exchange(scheduled, {});
        for (const auto &item : work)
            item();
    }

    QStringList components() const
    {
        QStringList names;
        for (const auto &record : diagnostics.records)
            names.append(record.component);
        return names;
    }

    vrell::testing::FakeKeyEventSource source;
    vrell::testing::FakeKeyEventPoster poster;
    vrell::testing::FakePrivacyProbe privacy;
    // Built from privacy, so it has to be declared after it.
    Permissions permissions{privacy};
    vrell::testing::MemoryDiagnostics diagnostics;
    vrell::testing::ManualClock clock;
    bool deferInput = false;
    QList<std::function<void()>> scheduled;
    // Declared after the services it is given, so it is destroyed before them.
    std::unique_ptr<HotkeyManager> manager;
    QList<HotkeyAction> actions;
    int meetingPresses = 0;
};

} // namespace

TEST_F(HotkeyManagerTest, StartRecordsTheListenerAndItsAccess)
{
    ASSERT_TRUE(manager->start());
    EXPECT_TRUE(manager->isTapEnabled());
    ASSERT_EQ(components(), QStringList{QStringLiteral("hotkey.tap.created")});
    // The map is compared as a whole, so a field added to this record has to be added here too.
    const QMap<QString, QString> expected{
        {"listenAccess", "true"}, {"postAccess", "true"}, {"accessibility", "true"}, {"mode", "listenOnly"},
        {"enabled", "true"},      {"keyCode", "58"},      {"modifierOnly", "true"},
    };
    EXPECT_EQ(diagnostics.records.first().fields, expected);
}

// Three starts of one manager. First listening only fails and the pass-through mode takes over;
// then both fail, and the last record names the mode tried last; finally, with accessibility and
// listen access withdrawn, the second mode is not even attempted.
TEST_F(HotkeyManagerTest, FallsBackToPassThroughOnlyWhenTrusted)
{
    source.listenOnlyWorks = false;
    ASSERT_TRUE(manager->start());
    EXPECT_EQ(components(), QStringList({"hotkey.tap.create_failed", "hotkey.tap.created"}));
    EXPECT_EQ(diagnostics.records.last().fields.value("mode"), QStringLiteral("defaultPassThrough"));

    // components() lists everything recorded so far, so the records are cleared before each stage.
    diagnostics.records.clear();
    source.passThroughWorks = false;
    EXPECT_FALSE(manager->start());
    EXPECT_EQ(components(), QStringList({"hotkey.tap.create_failed", "hotkey.tap.unavailable"}));
    EXPECT_EQ(diagnostics.records.last().fields.value("mode"), QStringLiteral("defaultPassThrough"));

    diagnostics.records.clear();
    source.installAttempts.clear();
    privacy.accessibility = false;
    source.listenAccess = false;
    EXPECT_FALSE(manager->start());
    EXPECT_EQ(source.installAttempts, QList<KeyListenMode>{KeyListenMode::ListenOnly});
    EXPECT_EQ(components(), QStringList({"hotkey.tap.create_failed", "hotkey.tap.unavailable"}));
    EXPECT_EQ(diagnostics.records.last().fields.value("mode"), QStringLiteral("listenOnly"));
    EXPECT_EQ(diagnostics.records.last().fields.value("listenAccess"), QStringLiteral("false"));
    EXPECT_FALSE(manager->hasTap());
}

TEST_F(HotkeyManagerTest, HoldReportsBeginThenCommitWithDiagnostics)
{
    manager->start();
    diagnostics.records.clear();
    deliver(optionDown());
    deliver(optionUp(), 300ms);
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin, Commit}));
    ASSERT_EQ(diagnostics.records.size(), 2);
    // The key code is written in decimal and the flags in hexadecimal without a prefix, so 0x80020
    // appears as "80020".
    const QMap<QString, QString> expected{
        {"keyCode", "58"},   {"type", "12"},   {"flags", "80020"},  {"selectedDown", "true"},
        {"action", "begin"}, {"held", "true"}, {"locked", "false"},
    };
    EXPECT_EQ(diagnostics.records.first().component, QStringLiteral("hotkey.configured_event"));
    EXPECT_EQ(diagnostics.records.first().fields, expected);
    EXPECT_EQ(diagnostics.records.last().fields.value("action"), QStringLiteral("commit"));
}

TEST_F(HotkeyManagerTest, IgnoresOwnSyntheticAndRepeatedEvents)
{
    manager->start();
    diagnostics.records.clear();
    // An event the program posted itself must leave no trace, neither an action nor a diagnostics
    // record; otherwise its own typing could start or end a dictation.
    KeyEvent own = optionDown();
    own.isOwnSynthetic = true;
    deliver(own);
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_TRUE(diagnostics.records.isEmpty());

    makeManager(Hotkey{96, 0, false});
    manager->start();
    deliver(keyDown(96));
    // The repeat comes 50 ms into the hold. Only the first press and the release count, so the
    // result is still one Begin and one Commit.
    KeyEvent repeat = keyDown(96);
    repeat.isAutorepeat = true;
    deliver(repeat, 50ms);
    deliver(keyUp(96), 300ms);
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin, Commit}));
}

// Two taps of 50 ms, 100 ms apart, lock the session, and Escape then ends it with Commit. The
// second Escape has the same timestamp, 777, and is dropped before it reaches the diagnostics,
// which is why there is one record and not two.
TEST_F(HotkeyManagerTest, TheSameEscapeArrivingTwiceCountsOnce)
{
    manager->start();
    deliver(optionDown());
    deliver(optionUp(), 50ms);
    deliver(optionDown(), 100ms);
    deliver(optionUp(), 50ms);
    ASSERT_EQ(actions, QList<HotkeyAction>({Begin, Cancel, Begin, Lock}));
    diagnostics.records.clear();
    deliver(keyDown(53, 0, 777));
    deliver(keyDown(53, 0, 777));
    EXPECT_EQ(actions.last(), Commit);
    EXPECT_EQ(actions.size(), 5);
    ASSERT_EQ(diagnostics.records.size(), 1);
    EXPECT_EQ(diagnostics.records.first().component, QStringLiteral("hotkey.session_action"));
    EXPECT_EQ(diagnostics.records.first().fields.value("action"), QStringLiteral("commit"));
}

TEST_F(HotkeyManagerTest, AbortCancelsARunningSessionAndDropsScheduledInput)
{
    manager->start();
    deliver(optionDown());
    // Cancel is sent only if a session is running, so the second call adds nothing.
    manager->abortSession();
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin, Cancel}));
    manager->abortSession();
    EXPECT_EQ(actions.size(), 2);

    deferInput = true;
    deliver(optionDown());
    // The press is still waiting when the session is aborted. Its work is run afterwards all the
    // same, but must no longer begin anything.
    manager->abortSession();
    runScheduled();
    EXPECT_EQ(actions.size(), 2);
    EXPECT_FALSE(manager->engine.isHeld);

    // A restart drops scheduled input too, and aborts a held session.
    deferInput = false;
    deliver(optionDown());
    deferInput = true;
    // This release would commit after 300 ms, but it is still waiting when start() is called
    // again. The restart cancels the held session, and the late release must not add a Commit to
    // it.
    deliver(optionUp(), 300ms);
    manager->start();
    runScheduled();
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin, Cancel, Begin, Cancel}));
}

// Ordinary typing passes through the listener as well. Leaving it out of the diagnostics keeps the
// user's keystrokes from being recorded.
TEST_F(HotkeyManagerTest, KeyOfOtherKeysRecordsNothingUnlessItActs)
{
    manager->start();
    diagnostics.records.clear();
    deliver(keyDown(0));
    deliver(keyUp(0));
    EXPECT_TRUE(diagnostics.records.isEmpty());
}

// The second key-down is not marked as a repeat, so the manager itself has to remember that the
// shortcut is held. Only the release makes it ready for another report.
TEST_F(HotkeyManagerTest, MeetingShortcutFiresOncePerPress)
{
    manager->setMeetingHotkey(Hotkey::defaultMeeting());
    manager->start();
    deliver(keyDown(46, control | command));
    deliver(keyDown(46, control | command));
    EXPECT_EQ(meetingPresses, 1);
    deliver(keyUp(46, control | command));
    deliver(keyDown(46, control | command));
    EXPECT_EQ(meetingPresses, 2);
    EXPECT_TRUE(actions.isEmpty());
}

TEST_F(HotkeyManagerTest, MeetingShortcutIsIgnoredDuringADictation)
{
    manager->setMeetingHotkey(Hotkey::defaultMeeting());
    manager->start();
    deliver(optionDown());
    deliver(keyDown(46, control | command | option));
    deliver(keyDown(46, control | command | option));
    // With Option held the flags differ from the shortcut: it never matched.
    EXPECT_EQ(meetingPresses, 0);

    // With a regular key as the dictation key no extra modifier is held, so the shortcut's flags
    // do match. The running dictation is then the only reason why the press is not reported.
    makeManager(Hotkey{96, 0, false});
    manager->setMeetingHotkey(Hotkey::defaultMeeting());
    manager->start();
    deliver(keyDown(96));
    deliver(keyDown(46, control | command));
    EXPECT_EQ(meetingPresses, 0);
    deliver(keyUp(96), 300ms);
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin, Commit}));
    // The press during the dictation is still held: no second report.
    deliver(keyDown(46, control | command));
    EXPECT_EQ(meetingPresses, 0);
    deliver(keyUp(46, control | command));
    deliver(keyDown(46, control | command));
    EXPECT_EQ(meetingPresses, 1);
}

// When both shortcuts are the same keys, dictation wins: the press begins a session and no meeting
// press is reported.
TEST_F(HotkeyManagerTest, AConflictingMeetingShortcutGoesToTheEngine)
{
    const Hotkey optionCommandD{2, option | command, false};
    makeManager(optionCommandD);
    manager->setMeetingHotkey(optionCommandD);
    manager->start();
    deliver(keyDown(2, option | command));
    EXPECT_EQ(meetingPresses, 0);
    EXPECT_EQ(actions, QList<HotkeyAction>{Begin});
}

// The shortcut is changed and changed back while a press is waiting, so it looks the same as at
// the time of the press. The press must still not count: what matters is that a change took place,
// not whether the values agree at the end.
TEST_F(HotkeyManagerTest, ChangingTheMeetingShortcutSkipsTheMeetingCheckOfPendingInput)
{
    manager->setMeetingHotkey(Hotkey::defaultMeeting());
    manager->start();
    deferInput = true;
    deliver(keyDown(46, control | command));
    manager->setMeetingHotkey(Hotkey{40, control | command, false});
    manager->setMeetingHotkey(Hotkey::defaultMeeting());
    runScheduled();
    EXPECT_EQ(meetingPresses, 0);

    // Setting the same value again changes nothing.
    deliver(keyDown(46, control | command));
    manager->setMeetingHotkey(Hotkey::defaultMeeting());
    runScheduled();
    EXPECT_EQ(meetingPresses, 1);
}

// The notice that the listener was switched off arrives as an event of its own and is the cue to
// switch it on again. The record holds the reason and the state reached, so a failed attempt shows
// as "false".
TEST_F(HotkeyManagerTest, ADisabledListenerIsSwitchedBackOn)
{
    manager->start();
    diagnostics.records.clear();
    source.enabled = false;
    deliver({KeyEventType::TapDisabledByTimeout, 0, 0});
    EXPECT_TRUE(manager->isTapEnabled());
    ASSERT_EQ(diagnostics.records.size(), 1);
    EXPECT_EQ(diagnostics.records.first().component, QStringLiteral("hotkey.tap.reenabled"));
    EXPECT_EQ(diagnostics.records.first().fields, (QMap<QString, QString>{{"reason", "timeout"}, {"enabled", "true"}}));

    source.enabled = false;
    source.reenableWorks = false;
    deliver({KeyEventType::TapDisabledByUserInput, 0, 0});
    EXPECT_EQ(diagnostics.records.last().fields,
              (QMap<QString, QString>{{"reason", "userInput"}, {"enabled", "false"}}));
}

// The session is ended with Cancel when the listener goes, because the release that would have
// ended it can no longer be heard. Delivering that release afterwards changes nothing.
TEST_F(HotkeyManagerTest, StopRemovesTheListenerAndAbortsTheSession)
{
    manager->start();
    deliver(optionDown());
    manager->stop();
    EXPECT_FALSE(manager->hasTap());
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin, Cancel}));
    deliver(optionUp());
    EXPECT_EQ(actions.size(), 2);
}

// A listener that hears only bound keys learns the chords to bind, and Escape
// only while a dictation runs: plain, and with the chord's modifiers that an
// Escape pressed during the hold comes with.
TEST_F(HotkeyManagerTest, TheBoundKeysFollowTheHotkeysAndTheSession)
{
    const Hotkey chord{KeyCode::D, control | option, false};
    makeManager(chord);
    manager->setMeetingHotkey(Hotkey{KeyCode::M, control | command, false});
    ASSERT_TRUE(manager->start());
    const BoundKeys idle{KeyChord{KeyCode::D, control | option}, KeyChord{KeyCode::M, control | command}, false};
    // last() needs a list that is not empty, so this has to stop the test rather than just note a
    // failure.
    ASSERT_FALSE(source.boundKeys.isEmpty());
    EXPECT_EQ(source.boundKeys.last(), idle);

    deliver(keyDown(KeyCode::D, control | option));
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin}));
    // Only the two cancel fields differ while recording; both chords stay bound, since the same
    // keys are needed to end the session.
    BoundKeys recording = idle;
    recording.cancel = true;
    recording.cancelModifiers = control | option;
    EXPECT_EQ(source.boundKeys.last(), recording);

    deliver(keyUp(KeyCode::D, control | option), 500ms);
    EXPECT_EQ(actions, QList<HotkeyAction>({Begin, Commit}));
    EXPECT_EQ(source.boundKeys.last(), idle);

    // A modifier alone and a meeting shortcut clashing with the dictation key
    // are never bound.
    makeManager(Hotkey::defaultDictation());
    manager->setMeetingHotkey(Hotkey{KeyCode::M, 0, false});
    ASSERT_TRUE(manager->start());
    EXPECT_EQ(source.boundKeys.last(), BoundKeys{});
}

// What the session makes of a press (a reset dropping what was scheduled, a
// refused begin) never changes whether the user holds the key: posting
// waits for that.
TEST_F(HotkeyManagerTest, TheDictationKeyIsDownFromItsPressToItsReleaseWhateverTheSessionDoes)
{
    struct Case {
        const char *name;
        Hotkey hotkey;
        KeyEvent press;
        KeyEvent release;
    };
    // The chord is released without its modifiers in the flags, as happens when they are let go
    // first. That still has to count as the release of the dictation key.
    const Case cases[] = {
        {"a modifier", Hotkey::defaultDictation(), optionDown(), optionUp()},
        {"a chord", Hotkey::defaultDictationChord(), keyDown(KeyCode::D, control | option), keyUp(KeyCode::D)},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        makeManager(test.hotkey);
        ASSERT_TRUE(manager->start());
        // The list ends with each pass, while the connection lasts until the next makeManager().
        // The manager is therefore stopped, with the key reported up, before the pass is over.
        QList<bool> told;
        QObject::connect(manager.get(), &HotkeyManager::dictationKeyDownChanged, [&](bool down) { told.append(down); });
        deferInput = true;
        // The press stays in the scheduled list, yet the key already counts as down: its state
        // follows the event's arrival and not the work the session does later.
        deliver(test.press);
        EXPECT_TRUE(manager->isDictationKeyDown());
        manager->abortSession();
        runScheduled();
        EXPECT_TRUE(manager->isDictationKeyDown());
        deliver(keyDown(KeyCode::M));
        deliver(test.release);
        EXPECT_FALSE(manager->isDictationKeyDown());
        deliver(test.press);
        // The key is down again at this point, so stopping has to report it as up; without that,
        // whatever waits for the release would go on waiting. This is the last false in the
        // expected list.
        manager->stop();
        EXPECT_FALSE(manager->isDictationKeyDown());
        EXPECT_EQ(told, QList<bool>({true, false, true, false}));
        deferInput = false;
        // What is left here belongs to the manager about to be replaced, and makeManager() does
        // not empty this list.
        scheduled.clear();
    }
}
