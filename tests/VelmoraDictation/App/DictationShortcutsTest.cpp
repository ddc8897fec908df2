/*
 * Checks when the shortcuts listen for keys, which hotkeys they use and how a reset treats a key
 * press in progress. Listening is refused when signed out, when the key listener does not work,
 * and while a shortcut capture or an update prompt is open. A capture or prompt remembers at its
 * start whether listening was on, and its end restores that unless forgetResumption() came in
 * between. Hotkey choices travel from the settings to the hotkey manager and its engine, and are
 * checked at both ends.
 */
#include "App/DictationShortcuts.h"
#include "DictationControllerFixture.h"
#include "Keys/KeyVocabulary.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

// The shortcuts over the settings and the key-listener doubles.
class DictationShortcutsTest : public DictationServicesTest {
public:
    // The shortcuts go first because they were built on the settings and doubles of the base
    // fixture.
    void TearDown() override
    {
        shortcuts.reset();
        DictationServicesTest::TearDown();
    }

    // Scheduled work runs at once, so results can be read right after each call. A second call
    // replaces the earlier shortcuts and ends references to them.
    DictationShortcuts &makeShortcuts()
    {
        shortcuts = std::make_unique<DictationShortcuts>(DictationShortcuts::Services{*settings, authorization,
                                                                                      keyEvents, poster, permissions,
                                                                                      layout, diagnostics, clock},
                                                         [](std::function<void()> work) { work(); });
        return *shortcuts;
    }

    std::unique_ptr<DictationShortcuts> shortcuts;
};

TEST_F(DictationShortcutsTest, ListensOnlyWhenSignedInAndRecordsWhatTheSessionAllows)
{
    auto &listening = makeShortcuts();
    authorization.authorized = false;
    EXPECT_FALSE(listening.start());
    // Being signed out is not recorded as a listening failure; the failed start at the end of this
    // test is.
    EXPECT_TRUE(diagnostics.records.isEmpty());
    authorization.authorized = true;

    // Attached after the refused start, so the single change counted below belongs to the start
    // that worked.
    QSignalSpy changes(&listening, &DictationShortcuts::changed);
    EXPECT_TRUE(listening.start());
    EXPECT_TRUE(listening.isActive());
    EXPECT_TRUE(listening.isListening());
    EXPECT_FALSE(listening.error());
    EXPECT_EQ(changes.size(), 1);
    ASSERT_EQ(diagnostics.records.last().component, QStringLiteral("shortcut"));
    const auto fields = diagnostics.records.last().fields;
    EXPECT_EQ(fields.value(QStringLiteral("active")), QStringLiteral("true"));
    EXPECT_EQ(fields.value(QStringLiteral("accessibility")), QStringLiteral("granted"));
    EXPECT_EQ(fields.value(QStringLiteral("microphone")), QStringLiteral("granted"));
    EXPECT_EQ(fields.value(QStringLiteral("listenAccess")), QStringLiteral("true"));
    EXPECT_EQ(fields.value(QStringLiteral("postAccess")), QStringLiteral("true"));

    listening.stop();
    EXPECT_FALSE(listening.isActive());
    EXPECT_FALSE(listening.isListening());

    // Both ways of listening have to fail before the shortcuts report themselves unavailable; with
    // only one switched off, start() might still succeed by the other.
    keyEvents.listenOnlyWorks = false;
    keyEvents.passThroughWorks = false;
    EXPECT_FALSE(listening.start());
    EXPECT_EQ(listening.error(), DictationShortcuts::unavailableMessage);
    EXPECT_EQ(diagnostics.records.last().fields.value(QStringLiteral("active")), QStringLiteral("false"));
}

TEST_F(DictationShortcutsTest, ACaptureHoldsListeningOffAndResumesItOnlyWhenItListenedBefore)
{
    auto &listening = makeShortcuts();
    listening.start();
    listening.beginCapture();
    // The first value says that a capture is running, the second that listening was on when it
    // began.
    EXPECT_EQ(listening.capture(), (ShortcutCaptureState{true, true}));
    // This stop comes after beginCapture() and so must not change what the capture remembered. The
    // start that follows is refused, because the keys pressed now are meant for the capture.
    listening.stop();
    EXPECT_FALSE(listening.start());
    listening.endCapture();
    EXPECT_FALSE(listening.isCapturing());
    EXPECT_TRUE(listening.isActive());

    // Now the stop comes before the capture, which therefore remembers false and leaves listening
    // off when it ends.
    listening.stop();
    listening.beginCapture();
    EXPECT_EQ(listening.capture(), (ShortcutCaptureState{true, false}));
    listening.endCapture();
    EXPECT_FALSE(listening.isActive());

    // Signing out ends a capture without listening again.
    listening.start();
    listening.beginCapture();
    listening.stop();
    // Ends the capture and drops what it remembered. The endCapture() that may still arrive later
    // must then find nothing to resume.
    listening.forgetResumption();
    EXPECT_FALSE(listening.isCapturing());
    listening.endCapture();
    EXPECT_FALSE(listening.isActive());
}

// The prompt follows the same rule as a capture: the state is remembered at the beginning, the
// stop afterwards does not alter it, and start() is refused until the end.
TEST_F(DictationShortcutsTest, AnUpdatePromptHoldsListeningOffAndResumesIt)
{
    auto &listening = makeShortcuts();
    listening.start();
    listening.beginUpdatePrompt();
    listening.stop();
    EXPECT_TRUE(listening.isUpdatePromptPresented());
    EXPECT_FALSE(listening.start());
    listening.endUpdatePrompt();
    EXPECT_FALSE(listening.isUpdatePromptPresented());
    EXPECT_TRUE(listening.isActive());

    listening.beginUpdatePrompt();
    listening.stop();
    // Without this, closing the prompt after a sign-out would turn listening on again.
    listening.forgetResumption();
    listening.endUpdatePrompt();
    EXPECT_FALSE(listening.isActive());
}

TEST_F(DictationShortcutsTest, HotkeysFollowTheSettingsAndTheMeetingShortcutMayNotClash)
{
    auto &listening = makeShortcuts();
    const Hotkey dictationKey{KeyCode::Space, ModifierFlag::Control, false};
    listening.changeHotkey(dictationKey);
    EXPECT_EQ(settings->hotkey(), dictationKey);
    EXPECT_EQ(listening.hotkeyManager().engine.hotkey, dictationKey);

    // Refused because one chord cannot mean both dictation and meeting. The next one is refused
    // because M without modifiers is ordinary typing.
    EXPECT_FALSE(listening.changeMeetingHotkey(dictationKey));
    EXPECT_FALSE(listening.changeMeetingHotkey(Hotkey{KeyCode::M, 0, false}));
    const Hotkey meetingKey{KeyCode::M, ModifierFlag::Control | ModifierFlag::Command, false};
    EXPECT_TRUE(listening.changeMeetingHotkey(meetingKey));
    EXPECT_EQ(listening.hotkeyManager().meetingHotkey(), meetingKey);
    EXPECT_TRUE(listening.meetingShortcutIsUsable());
    // Changed in the settings alone, with no call to the shortcuts: the manager has to drop the
    // meeting hotkey by following the settings.
    settings->setMeetingShortcutEnabled(false);
    EXPECT_FALSE(listening.hotkeyManager().meetingHotkey());
    EXPECT_FALSE(listening.meetingShortcutIsUsable());

    settings->setHandsFree(false);
    EXPECT_FALSE(listening.hotkeyManager().engine.handsFreeEnabled);
}

// A reset always drops the hold; its argument decides whether the engine is locked afterwards, and
// without one it is unlocked.
TEST_F(DictationShortcutsTest, ResettingTheSessionDropsAHoldOrLock)
{
    auto &listening = makeShortcuts();
    auto &engine = listening.hotkeyManager().engine;
    engine.isHeld = true;
    // Only the step matters, not the starting value: one reset raises the generation by exactly
    // one.
    const qint64 generation = listening.hotkeyManager().inputGeneration;
    listening.resetSession(true);
    EXPECT_FALSE(engine.isHeld);
    EXPECT_TRUE(engine.isLocked);
    EXPECT_EQ(listening.hotkeyManager().inputGeneration, generation + 1);
    listening.resetSession();
    EXPECT_FALSE(engine.isLocked);
}

// The key's release commits and the commit resets the session, as the
// controller does; a press heard before the release was handled (on Wayland
// both come together once a release has waited for Escape) still begins
// the next dictation.
TEST_F(DictationShortcutsTest, AResetAtTheKeysOwnReleaseKeepsAPressHeardBehindIt)
{
    // Work is collected here instead of running at once, so that a release and the press behind it
    // can both be waiting, which makeShortcuts() does not allow.
    QList<std::function<void()>> scheduled;
    shortcuts = std::make_unique<DictationShortcuts>(
        DictationShortcuts::Services{*settings, authorization, keyEvents, poster, permissions, layout, diagnostics,
                                     clock},
        [&scheduled](std::function<void()> work) { scheduled.append(std::move(work)); });
    auto &listening = *shortcuts;
    ASSERT_TRUE(listening.start());
    QList<HotkeyAction> actions;
    // Stands in for the controller: the reset happens inside the handling of Commit, while the
    // next press may already be waiting.
    QObject::connect(&listening.hotkeyManager(), &HotkeyManager::actionTriggered, [&](HotkeyAction action) {
        actions.append(action);
        if (action == HotkeyAction::Commit)
            listening.resetSession();
    });
    // Each job is taken off the list before it runs, since running it may add more. The loop goes
    // on until those are done too, in the order they were added.
    const auto handleScheduled = [&scheduled] {
        while (!scheduled.isEmpty())
            scheduled.takeFirst()();
    };
    const quint16 key = listening.hotkeyManager().engine.hotkey.keyCode;
    // Press and release are the same event type for the same key; only the flags differ, set for
    // the press and zero for the release.
    const KeyEvent down{KeyEventType::FlagsChanged, key, 0x80020};
    const KeyEvent up{KeyEventType::FlagsChanged, key, 0};

    keyEvents.deliver(down);
    handleScheduled();
    clock.advance(std::chrono::seconds(1));
    // Both are delivered before anything is handled. The release gives Commit, whose reset must
    // clear the old hold but not the press behind it, which then gives the second Begin and leaves
    // the key held.
    keyEvents.deliver(up);
    keyEvents.deliver(down);
    handleScheduled();

    EXPECT_EQ(actions, QList<HotkeyAction>({HotkeyAction::Begin, HotkeyAction::Commit, HotkeyAction::Begin}));
    EXPECT_TRUE(listening.hotkeyManager().engine.isHeld);
}

// Where no modifier alone can be heard, the default (or a stored) lone
// modifier reads as the default chord, which is what gets bound; nothing is
// written over the stored choice.
TEST_F(DictationShortcutsTest, ASessionWithoutLoneModifiersDictatesOnTheDefaultChord)
{
    // Set before the shortcuts are built, so that they start in a session that cannot hear a
    // modifier alone.
    keyEvents.loneModifiers = false;
    auto &listening = makeShortcuts();
    EXPECT_EQ(settings->hotkey(), Hotkey::defaultDictationChord());
    EXPECT_EQ(listening.hotkeyManager().engine.hotkey, Hotkey::defaultDictationChord());
    // The default chord is only how the setting reads here. Nothing is stored, so another session
    // would still find the user's own choice.
    EXPECT_FALSE(domain->contains(SettingsKeys::hotkey));
    ASSERT_TRUE(listening.start());
    ASSERT_FALSE(keyEvents.boundKeys.isEmpty());
    EXPECT_EQ(keyEvents.boundKeys.last().dictation,
              (KeyChord{KeyCode::D, ModifierFlag::Control | ModifierFlag::Option}));

    // A captured lone modifier or a key without modifiers is refused (bound,
    // that key would reach no other application); a chord is taken.
    EXPECT_TRUE(listening.needsChord());
    // The refusal shows only in the setting, which keeps the chord it had.
    listening.changeHotkey(Hotkey{KeyCode::RightControl, 0, true});
    EXPECT_EQ(settings->hotkey(), Hotkey::defaultDictationChord());
    listening.changeHotkey(Hotkey{96, 0, false});
    EXPECT_EQ(settings->hotkey(), Hotkey::defaultDictationChord());
    const Hotkey chord{KeyCode::M, ModifierFlag::Control | ModifierFlag::Shift, false};
    listening.changeHotkey(chord);
    EXPECT_EQ(settings->hotkey(), chord);
    // The new chord is bound at once while listening goes on, with no stop and start needed.
    EXPECT_EQ(keyEvents.boundKeys.last().dictation, (KeyChord{KeyCode::M, chord.modifiers}));
}

} // namespace
} // namespace vrell::testing
