/*
 * Sends hotkey actions to the dictation controller and checks what follows, from the first Begin
 * to the words being pasted or kept for copying. The microphone, cues, indicator, input watch,
 * sleeper, engine and meeting are doubles in the fixture, so a test can make one fail and count
 * what it was asked to do. Work that finishes later is run by settle(), and time limits are
 * reached by firing the sleeper's waits, not by waiting. The doubles outlive the controllers that
 * makeController() builds, so tests that loop over cases reset the counts and errors a case would
 * pass on to the next.
 */
#include "DictationControllerFixture.h"

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using namespace std::chrono_literals;
using DictationSession = DictationControllerTest;

// The status expected when the words were recognised but may not be pasted. It must match the
// controller's text exactly.
const QString copyOnlyStatus = QStringLiteral("Destination changed. Use Copy Last Dictation to insert your words.");

// Begin does all its work before handle() returns: every effect is checked here without a
// settle().
TEST_F(DictationSession, BeginStartsTheMicrophoneCueIndicatorWatchAndLimit)
{
    auto &dictation = makeController();
    dictation.handle(HotkeyAction::Begin);

    EXPECT_EQ(dictation.phase(), DictationPhase::recording());
    EXPECT_TRUE(audio.isCapturing());
    EXPECT_EQ(cues.played, QStringList{QStringLiteral("Tink")});
    EXPECT_DOUBLE_EQ(cues.lastVolume, 0.3);
    EXPECT_EQ(indicator.last(), QStringLiteral("show"));
    EXPECT_TRUE(inputWatch.isWatching());
    // The wait behind the five-minute limit. Exactly one may be pending, or a single dictation
    // could be ended twice.
    EXPECT_EQ(sleeper.pending(300s), 1);
    // The meeting is told about the capture even though this test has not marked one as active.
    EXPECT_EQ(meeting.captureBegan, 1);
    EXPECT_EQ(diagnostics.records.last().component, QStringLiteral("capture"));
    EXPECT_EQ(diagnostics.records.last().fields.value(QStringLiteral("input")), QStringLiteral("default"));
}

TEST_F(DictationSession, NoCuePlaysWhileMeetingNotesRecord)
{
    // A dictation borrows the microphone from the meeting, and the meeting
    // records what the desktop plays: no cue, on start or on error.
    auto &dictation = makeController();
    meeting.active = true;
    dictation.handle(HotkeyAction::Begin);
    EXPECT_EQ(dictation.phase(), DictationPhase::recording());
    EXPECT_EQ(meeting.captureBegan, 1);
    EXPECT_TRUE(cues.played.isEmpty());

    dictation.handle(HotkeyAction::Cancel);
    // The counterpart: with the meeting inactive the same controller plays its cue, so the silence
    // above came from the meeting and not from the controller or the cue double.
    meeting.active = false;
    dictation.handle(HotkeyAction::Begin);
    EXPECT_EQ(cues.played, QStringList{QStringLiteral("Tink")});
}

// Each case blocks Begin for a different reason, and the outcome must be the same: idle, silent,
// nothing shown and the meeting left alone.
TEST_F(DictationSession, RefusedBeginsChangeNothing)
{
    struct Case {
        const char *name;
        std::function<void(DictationSession &)> arrange;
    };
    const QList<Case> cases{
        {"signed out", [](DictationSession &test) { test.authorization.authorized = false; }},
        {"capturing a shortcut", [](DictationSession &test) { test.controller->setCapturingShortcut(true); }},
        {"update prompt", [](DictationSession &test) { EXPECT_TRUE(test.controller->suspendForUpdatePrompt()); }},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Undoes the signed-out case before the next controller is built, so each controller
        // starts signed in and loses that right only in its own arrange step.
        authorization.authorized = true;
        makeController();
        // Cleared before the arrange step, so that step has to be quiet and invisible too, not
        // just the Begin after it.
        cues.played.clear();
        indicator.calls.clear();
        testCase.arrange(*this);
        controller->handle(HotkeyAction::Begin);
        EXPECT_EQ(controller->phase(), DictationPhase::idle());
        EXPECT_FALSE(audio.isCapturing());
        EXPECT_TRUE(cues.played.isEmpty());
        EXPECT_TRUE(indicator.calls.isEmpty());
        // This count is not reset between cases, so zero here also covers the cases before.
        EXPECT_EQ(meeting.captureBegan, 0);
    }
}

// The first recording goes on untouched: still one capture and one cue after the second Begin.
TEST_F(DictationSession, BeginWhileBusyOnlyResetsTheHotkey)
{
    auto &dictation = makeController();
    dictation.handle(HotkeyAction::Begin);
    // Set by hand so that the reset done by the refused Begin can be seen; without a lock the
    // check below would prove nothing.
    dictation.hotkeyManager().engine.isLocked = true;
    dictation.handle(HotkeyAction::Begin);
    EXPECT_FALSE(dictation.hotkeyManager().engine.isLocked);
    EXPECT_EQ(meeting.captureBegan, 1);
    EXPECT_EQ(cues.played.size(), 1);
}

// The hint depends on why the engine cannot run: a downloaded model that is still loading only
// needs patience, a missing one needs the setup.
TEST_F(DictationSession, EngineNotReadyShowsTheSetupHint)
{
    struct Case {
        TranscriberState state;
        bool downloaded;
        QString hint;
    };
    const QList<Case> cases{
        {TranscriberState::loading(), true, QStringLiteral("hint:Voice recognition is warming up…")},
        {TranscriberState::modelMissing(), false, QStringLiteral("hint:Finish setup to start dictating")},
    };
    // One controller serves both cases, so Begin has to see the engine's state as it is now and
    // not as it was at construction.
    auto &dictation = makeController();
    for (const auto &testCase : cases) {
        transcriber->currentState = testCase.state;
        transcriber->downloaded = testCase.downloaded;
        dictation.handle(HotkeyAction::Begin);
        EXPECT_EQ(indicator.last(), testCase.hint);
        EXPECT_EQ(dictation.phase(), DictationPhase::idle());
        EXPECT_FALSE(audio.isCapturing());
    }
}

TEST_F(DictationSession, CancelDiscardsTheRecordingQuietly)
{
    auto &dictation = makeController();
    dictation.handle(HotkeyAction::Begin);
    // Two seconds would be long enough to transcribe, as shorter dictations here are, so the empty
    // transcription list is due to Cancel and not to the length.
    speak(2);
    dictation.handle(HotkeyAction::Cancel);
    settle();

    EXPECT_EQ(dictation.phase(), DictationPhase::idle());
    EXPECT_EQ(indicator.last(), QStringLiteral("hide"));
    EXPECT_TRUE(transcriber->transcribedSampleCounts.isEmpty());
    EXPECT_FALSE(inputWatch.isWatching());
    // A limit wait left behind could end a later dictation too early.
    EXPECT_EQ(sleeper.pending(300s), 0);
    EXPECT_FALSE(dictation.sessionID());
    // The diagnostics tell the microphone is off again.
    ASSERT_EQ(diagnostics.records.last().component, QStringLiteral("capture"));
    EXPECT_EQ(diagnostics.records.last().fields.value(QStringLiteral("state")), QStringLiteral("stopped"));
}

// Begin borrows the microphone from the meeting, and each way a dictation can end has to return
// it: never returned, the meeting would stay without it; returned twice, the count of borrowers
// would be wrong.
TEST_F(DictationSession, MeetingMicrophoneIsGivenBackExactlyOnceOnEveryPath)
{
    struct Case {
        const char *name;
        std::function<void(DictationSession &)> run;
    };
    const QList<Case> cases{
        {"commit", [](DictationSession &test) { test.dictate(); }},
        {"too short", [](DictationSession &test) { test.dictate(0.1); }},
        {"cancel",
         [](DictationSession &test) {
             test.controller->handle(HotkeyAction::Begin);
             test.controller->handle(HotkeyAction::Cancel);
         }},
        {"recorder fails",
         [](DictationSession &test) {
             // The capture fails after the meeting has been asked. The error is removed again at
             // the end so that the following cases can open the microphone.
             test.audio.openError = AudioInputError(AudioInputError::Kind::StreamFailed, 3, QStringLiteral("gone"));
             test.controller->handle(HotkeyAction::Begin);
             test.audio.openError.reset();
         }},
        {"meeting refuses",
         [](DictationSession &test) {
             // Even a refused Begin is followed by one give-back.
             test.meeting.refusal = QStringLiteral("Meeting setup is finishing. Try dictation again in a moment.");
             test.controller->handle(HotkeyAction::Begin);
             test.meeting.refusal.reset();
         }},
        {"engine fails",
         [](DictationSession &test) {
             test.transcriber->error = QStringLiteral("boom");
             test.dictate();
             test.transcriber->error.reset();
         }},
        {"sign-out while recording",
         [](DictationSession &test) {
             test.controller->handle(HotkeyAction::Begin);
             test.controller->endAuthenticatedSession();
         }},
        {"settings window while recording",
         [](DictationSession &test) {
             test.controller->handle(HotkeyAction::Begin);
             test.speak(1);
             test.controller->stopSessionForSettings();
         }},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        meeting.captureEnded = 0;
        makeController();
        testCase.run(*this);
        settle();
        EXPECT_EQ(meeting.captureEnded, 1);
        // Signing out ends whatever is still running. The dictation is already over here, so the
        // count must stay at one.
        controller->endAuthenticatedSession();
        EXPECT_EQ(meeting.captureEnded, 1);
    }
}

TEST_F(DictationSession, AMicrophoneFailureEndsInTheErrorPhaseThenIdle)
{
    auto &dictation = makeController();
    const QString refusal = QStringLiteral("Meeting setup is finishing. Try dictation again in a moment.");
    meeting.refusal = refusal;
    dictation.handle(HotkeyAction::Begin);

    EXPECT_EQ(dictation.phase(), DictationPhase::error(refusal));
    EXPECT_EQ(dictation.statusMessage(), refusal);
    EXPECT_EQ(indicator.last(), QStringLiteral("hint:Couldn’t access the microphone"));
    EXPECT_EQ(cues.played, QStringList{QStringLiteral("Basso")});
    EXPECT_FALSE(audio.isCapturing());
    EXPECT_FALSE(inputWatch.isWatching());
    EXPECT_FALSE(dictation.sessionID());

    // A second error restarts the 1.5 s; only the newest wait ends the phase.
    dictation.handle(HotkeyAction::Begin);
    // Two errors have each started a wait, yet only one fires: the second error cancelled the
    // first wait. Otherwise the older one would end the newer error too soon.
    EXPECT_EQ(sleeper.fire(1500ms), 1);
    settle();
    EXPECT_EQ(dictation.phase(), DictationPhase::idle());
    // The phase returns to idle but the message stays, so the user can still read why it failed.
    // It goes away once a Begin succeeds, as checked below.
    EXPECT_EQ(dictation.statusMessage(), refusal);

    meeting.refusal.reset();
    dictation.handle(HotkeyAction::Begin);
    EXPECT_EQ(dictation.phase(), DictationPhase::recording());
    EXPECT_FALSE(dictation.statusMessage());
}

// The recorder and the sleeper each watch the five minutes and can both report before either
// report is handled. The second has to find the dictation already committed.
TEST_F(DictationSession, BothFiveMinuteTriggersCommitOnce)
{
    auto &dictation = makeController();
    dictation.handle(HotkeyAction::Begin);
    speak(300); // the recorder reports its limit on the main queue
    // The wait is still there to fire because settle() has not yet run the recorder's report, so
    // both triggers are now under way.
    EXPECT_EQ(sleeper.fire(300s), 1);
    settle();

    EXPECT_EQ(transcriber->transcribedSampleCounts.size(), 1);
    EXPECT_EQ(dictation.phase(), DictationPhase::idle());
    EXPECT_EQ(dictation.statusMessage(), QStringLiteral("Stopped at five minutes. Start again to keep dictating."));
    EXPECT_EQ(indicator.last(), QStringLiteral("hint:Five-minute dictation saved"));
}

// Input between Begin and Commit may mean that the cursor is no longer where the user started. The
// words are then kept for copying, since a paste could land in the wrong place.
TEST_F(DictationSession, DestinationInputDecidesBetweenPasteAndCopy)
{
    struct Case {
        const char *name;
        WatchedInput input;
        bool delivered;
    };
    const quint64 optionFlags = ModifierFlag::Option;
    // After the kind, the values are key code, modifiers, whether the key is Vrell's own, whether
    // the click hit the indicator, and the process that became active. Space alone counts as
    // typing, while Option and Space is the hotkey and is ignored; process 77 is another
    // application, while processIdentifier is the one the dictation began in.
    const QList<Case> cases{
        {"click elsewhere", {WatchedInput::Kind::MouseDown}, false},
        {"another key", {WatchedInput::Kind::KeyDown, KeyCode::Space}, false},
        {"switch application", {WatchedInput::Kind::Activation, 0, 0, false, false, 77}, false},
        {"same application again", {WatchedInput::Kind::Activation, 0, 0, false, false, processIdentifier}, true},
        {"escape while recording", {WatchedInput::Kind::KeyDown, KeyCode::Escape}, true},
        {"the hotkey itself", {WatchedInput::Kind::KeyDown, KeyCode::Space, optionFlags}, true},
        {"own synthetic key", {WatchedInput::Kind::KeyDown, KeyCode::V, 0, true}, true},
        {"click in the indicator", {WatchedInput::Kind::MouseDown, 0, 0, false, true}, true},
    };
    // Makes Option and Space the hotkey, which the hotkey case in the table relies on.
    settings->setHotkey(Hotkey{KeyCode::Space, ModifierFlag::Option, false});
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto &dictation = makeController();
        poster.keystrokes.clear();
        dictation.handle(HotkeyAction::Begin);
        speak(1);
        inputWatch.deliver(testCase.input);
        dictation.handle(HotkeyAction::Commit);
        settle();

        EXPECT_EQ(dictation.phase(), DictationPhase::idle());
        // The words are kept in both outcomes; only the delivery differs.
        EXPECT_EQ(dictation.lastTranscription(), QStringLiteral("Hello world"));
        EXPECT_EQ(dictation.lastDeliveryNeedsCopy(), !testCase.delivered);
        // A paste is one posted keystroke. For a copy nothing may be posted at all.
        EXPECT_EQ(poster.keystrokes.size(), testCase.delivered ? 1 : 0);
        if (testCase.delivered) {
            EXPECT_FALSE(dictation.statusMessage());
            EXPECT_EQ(indicator.last(), QStringLiteral("hide"));
        } else {
            EXPECT_EQ(dictation.statusMessage(), copyOnlyStatus);
            EXPECT_EQ(indicator.last(), QStringLiteral("hint:Dictation ready to copy"));
        }
    }
}

// While a narration runs, hotkey actions control it instead of a dictation.
TEST_F(DictationSession, ANarrationTakesOverTheHotkey)
{
    auto &dictation = makeController();
    dictation.startOsmetNarration(QUuid::createUuid(), [](const QVariantMap &) {});
    ASSERT_EQ(narrations.size(), 1);
    EXPECT_EQ(dictation.phase(), DictationPhase::recording());
    EXPECT_TRUE(dictation.hotkeyManager().engine.isLocked);
    EXPECT_EQ(indicator.last(), QStringLiteral("osmet"));

    dictation.handle(HotkeyAction::Begin);
    dictation.handle(HotkeyAction::Lock);
    // Begin and Lock must not end the narration; it has been given no reason to stop so far.
    EXPECT_TRUE(narrations[0]->reasons.isEmpty());
    dictation.handle(HotkeyAction::Cancel);
    EXPECT_EQ(narrations[0]->reasons, QStringList{QStringLiteral("vrell_stop")});
    // Cancel here stops the narration but does not discard it: the phase moves on to transcribing,
    // where a cancelled dictation would go straight to idle.
    EXPECT_EQ(dictation.phase(), DictationPhase::transcribing());
    EXPECT_FALSE(audio.isCapturing());
}

} // namespace
} // namespace vrell::testing
