/*
 * Drives a DictationController over the fixture's fakes and checks what it accepts, refuses and
 * reports when sign-in, meetings, shortcut capture, update prompts, narration and engine
 * preparation overlap. A test gets its controller from makeController(), changes the fakes, calls
 * the controller and reads the outcome from its phase, its status message and what the fakes
 * recorded. The fakes outlive a single controller, so tests that build several put them back
 * between cases. Slow work is stepped by hand: a held preparation waits for release(), the sleeper
 * fires on request, and runBlocking waits for a task to end.
 */
#include "DictationControllerFixture.h"
#include "RunBlocking.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using DictationHooks = DictationControllerTest;

// Turns the BridgeError into a value that can be compared. An empty string means the start was
// accepted, and then a narration really is running. Other exception types pass through and fail
// the calling test.
QString refusalCode(DictationController &dictation)
{
    try {
        dictation.startOsmetNarration(QUuid::createUuid(), {});
    } catch (const BridgeError &error) {
        return error.code();
    }
    return {};
}

// A refused narration must leave no trace: the caller gets a code, no narration is made, and the
// phase stays as it was.
TEST_F(DictationHooks, NarrationRefusalCodes)
{
    struct Case {
        const char *name;
        // Takes the fixture because the table is built before any controller exists; a row reaches
        // its own through test.controller once the loop has made it.
        std::function<void(DictationHooks &)> arrange;
        QString code;
    };
    // Each row spoils one condition of the state the loop sets up. Ongoing activities share
    // vrell_busy, while sign-in, an engine still loading and the microphone have codes of their
    // own.
    const QList<Case> cases{
        {"signed out", [](DictationHooks &test) { test.authorization.authorized = false; },
         QStringLiteral("sign_in_required")},
        {"dictating", [](DictationHooks &test) { test.controller->handle(HotkeyAction::Begin); },
         QStringLiteral("vrell_busy")},
        {"meeting", [](DictationHooks &test) { test.meeting.active = true; }, QStringLiteral("vrell_busy")},
        {"capturing a shortcut", [](DictationHooks &test) { test.controller->setCapturingShortcut(true); },
         QStringLiteral("vrell_busy")},
        {"meeting models", [](DictationHooks &test) { test.meeting.preparingModels = true; },
         QStringLiteral("vrell_busy")},
        {"update prompt", [](DictationHooks &test) { EXPECT_TRUE(test.controller->suspendForUpdatePrompt()); },
         QStringLiteral("vrell_busy")},
        {"preparing the model",
         [](DictationHooks &test) {
             // Holding keeps the preparation running while the narration is asked for; otherwise
             // it could be over before the check.
             test.transcriber->holdPreparations = true;
             test.controller->speech().prepareModel();
         },
         QStringLiteral("vrell_busy")},
        {"engine loading", [](DictationHooks &test) { test.transcriber->currentState = TranscriberState::loading(); },
         QStringLiteral("model_not_ready")},
        {"no microphone", [](DictationHooks &test) { test.privacy.audioSource = false; },
         QStringLiteral("microphone_permission_required")},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Flags left by the row before could give the wrong code: with authorized still false
        // after "signed out", the "dictating" row could answer sign_in_required instead of
        // vrell_busy.
        authorization.authorized = true;
        meeting.active = false;
        meeting.preparingModels = false;
        privacy.audioSource = true;
        transcriber->currentState = TranscriberState::ready();
        auto &dictation = makeController();
        // Runs after makeController() because several rows act on the controller, and before the
        // phase is read because a row may change it.
        testCase.arrange(*this);
        // Compared with itself rather than with idle, since the "dictating" row is already in a
        // session before the refusal.
        const auto phase = dictation.phase();
        EXPECT_EQ(refusalCode(dictation), testCase.code);
        EXPECT_TRUE(narrations.isEmpty());
        EXPECT_EQ(dictation.phase(), phase);
        // Lets a held preparation end before the next row replaces the controller.
        transcriber->release();
    }
}

// Three narrations run in turn on one controller, ended by the finish button, by settings and by
// sign-out. Each must be over before the next can start.
TEST_F(DictationHooks, NarrationPhasesDriveTheControllerAndEndWithTheirTexts)
{
    auto &dictation = makeController();
    dictation.startOsmetNarration(QUuid::createUuid(), {});
    ASSERT_EQ(narrations.size(), 1);
    auto &narration = *narrations[0];
    EXPECT_EQ(dictation.statusMessage(), DictationController::narrationStatusText);
    // Compares addresses: the narration has to record through the controller's own recorder, not a
    // second one. The cast brings both sides to one pointer type.
    EXPECT_EQ(&narration.setup.recorder, static_cast<OsmetAudioCapture *>(&dictation.recorder()));
    EXPECT_TRUE(narration.setup.isAuthorized());
    EXPECT_FALSE(dictation.canChangeShortcuts());
    EXPECT_FALSE(dictation.canStartMeeting());
    // A second narration is refused while the first is active, so narrations[1] below is the next
    // accepted one.
    EXPECT_EQ(refusalCode(dictation), QStringLiteral("vrell_busy"));

    narration.pause();
    EXPECT_EQ(indicator.last(), QStringLiteral("osmet:paused"));
    EXPECT_EQ(indicator.levelProvider(), 0.0f);
    indicator.onStop(); // the finish button
    EXPECT_EQ(narration.reasons, QStringList{QStringLiteral("vrell_stop")});
    // Asking for a stop does not end the session. The phase stays at transcribing until the
    // narration itself reports a final state, which moveTo plays here.
    EXPECT_EQ(dictation.phase(), DictationPhase::transcribing());
    narration.moveTo(OsmetNarrationState::Failed);
    EXPECT_EQ(dictation.phase(), DictationPhase::idle());
    // The failure text outlives the session, so the user can still read it in the idle phase.
    EXPECT_EQ(dictation.statusMessage(), DictationController::narrationFailureText);

    dictation.startOsmetNarration(QUuid::createUuid(), {});
    dictation.stopSessionForSettings();
    EXPECT_EQ(narrations[1]->reasons, QStringList{QStringLiteral("vrell_settings")});
    narrations[1]->moveTo(OsmetNarrationState::Finished);
    // A finished narration leaves no message, and the failure text of the first one is gone too.
    EXPECT_FALSE(dictation.statusMessage());

    dictation.startOsmetNarration(QUuid::createUuid(), {});
    dictation.endAuthenticatedSession();
    EXPECT_EQ(narrations[2]->reasons, QStringList{QStringLiteral("signed_out")});
    // No moveTo here: sign-out must end the narration at once, without waiting for it to report.
    EXPECT_FALSE(narrations[2]->isActive());
}

TEST_F(DictationHooks, AFailedNarrationStartPropagatesAndStaysInactive)
{
    auto &dictation = makeController();
    narrationStartError = QStringLiteral("capture_failed");
    EXPECT_EQ(refusalCode(dictation), QStringLiteral("capture_failed"));
    // The controller keeps the narration whose start threw, so a non-null pointer does not mean
    // one is running; isActive() tells.
    ASSERT_NE(dictation.osmetNarration(), nullptr);
    EXPECT_FALSE(dictation.osmetNarration()->isActive());
    EXPECT_EQ(dictation.phase(), DictationPhase::idle());
    // Dictation starting normally proves that the failed narration no longer blocks the session.
    dictation.handle(HotkeyAction::Begin);
    EXPECT_EQ(dictation.phase(), DictationPhase::recording());
}

TEST_F(DictationHooks, ListeningGuardsAndDiagnostics)
{
    auto &dictation = makeController();
    authorization.authorized = false;
    EXPECT_FALSE(dictation.startListening());
    // A start refused for lack of sign-in writes no diagnostics, so the record read below comes
    // from the accepted start.
    EXPECT_TRUE(diagnostics.records.isEmpty());
    authorization.authorized = true;

    // Created after the refused call, so the single change counted belongs to the successful
    // start.
    QSignalSpy changes(&dictation, &DictationController::stateChanged);
    EXPECT_TRUE(dictation.startListening());
    EXPECT_TRUE(dictation.shortcuts().isActive());
    EXPECT_EQ(changes.size(), 1);
    ASSERT_EQ(diagnostics.records.last().component, QStringLiteral("shortcut"));
    const auto fields = diagnostics.records.last().fields;
    EXPECT_EQ(fields.value(QStringLiteral("active")), QStringLiteral("true"));
    EXPECT_EQ(fields.value(QStringLiteral("accessibility")), QStringLiteral("granted"));
    EXPECT_EQ(fields.value(QStringLiteral("microphone")), QStringLiteral("granted"));
    EXPECT_EQ(fields.value(QStringLiteral("listenAccess")), QStringLiteral("true"));

    // Capturing a shortcut pauses listening and resumes it afterwards.
    dictation.setCapturingShortcut(true);
    EXPECT_TRUE(dictation.shortcuts().isCapturing());
    EXPECT_FALSE(dictation.shortcuts().isActive());
    EXPECT_FALSE(dictation.startListening());
    dictation.setCapturingShortcut(false);
    EXPECT_TRUE(dictation.shortcuts().isActive());

    // The resume depends on the state before the capture: listening was off here, so ending the
    // capture must not switch it on.
    dictation.stopListening();
    dictation.setCapturingShortcut(true);
    dictation.setCapturingShortcut(false);
    EXPECT_FALSE(dictation.shortcuts().isActive());

    // With both ways of listening switched off, the start fails and the reason stays readable in
    // error().
    keyEvents.listenOnlyWorks = false;
    keyEvents.passThroughWorks = false;
    EXPECT_FALSE(dictation.startListening());
    EXPECT_EQ(dictation.shortcuts().error(), DictationShortcuts::unavailableMessage);

    // No capture while dictating: stopping the shortcuts would end the recording.
    dictation.handle(HotkeyAction::Begin);
    dictation.setCapturingShortcut(true);
    EXPECT_FALSE(dictation.shortcuts().isCapturing());
    EXPECT_EQ(dictation.phase(), DictationPhase::recording());
    // Stopping the shortcuts also ends the recording in progress and closes the audio capture,
    // which is why capturing is refused above.
    dictation.stopListening();
    EXPECT_EQ(dictation.phase(), DictationPhase::idle());
    EXPECT_FALSE(audio.isCapturing());
}

TEST_F(DictationHooks, UpdatePromptSuspendsAndResumesListening)
{
    auto &dictation = makeController();
    meeting.active = true;
    // A running meeting refuses the prompt, so there is nothing to end afterwards.
    EXPECT_FALSE(dictation.suspendForUpdatePrompt());
    meeting.active = false;

    dictation.startListening();
    EXPECT_TRUE(dictation.suspendForUpdatePrompt());
    EXPECT_FALSE(dictation.shortcuts().isActive());
    EXPECT_FALSE(dictation.canChangeShortcuts());
    EXPECT_FALSE(dictation.canStartMeeting());
    dictation.endUpdatePrompt();
    EXPECT_TRUE(dictation.shortcuts().isActive());

    // Ending the prompt restores what was there before: listening that was already off stays off.
    dictation.stopListening();
    EXPECT_TRUE(dictation.suspendForUpdatePrompt());
    dictation.endUpdatePrompt();
    EXPECT_FALSE(dictation.shortcuts().isActive());

    // Signing out forgets to resume listening.
    dictation.startListening();
    EXPECT_TRUE(dictation.suspendForUpdatePrompt());
    dictation.endAuthenticatedSession();
    dictation.endUpdatePrompt();
    EXPECT_FALSE(dictation.shortcuts().isActive());

    // The sign-in fake still says authorized, so a dictation can begin, and a running one refuses
    // the prompt.
    dictation.handle(HotkeyAction::Begin);
    EXPECT_FALSE(dictation.suspendForUpdatePrompt());
}

TEST_F(DictationHooks, ShortcutChangesAndTheMeetingShortcut)
{
    auto &dictation = makeController();
    int meetingShortcuts = 0;
    dictation.setOnMeetingShortcut([&meetingShortcuts] { ++meetingShortcuts; });

    const Hotkey dictationKey{KeyCode::Space, ModifierFlag::Control, false};
    dictation.updateHotkey(dictationKey);
    // A new key has to reach both the stored settings and the live engine; either alone would
    // leave them disagreeing.
    EXPECT_EQ(settings->hotkey(), dictationKey);
    EXPECT_EQ(dictation.hotkeyManager().engine.hotkey, dictationKey);

    // Refused twice for different reasons: first the key already used for dictation, then M
    // without a modifier. Control+Command+M passes both rules.
    EXPECT_FALSE(dictation.updateMeetingHotkey(dictationKey));
    EXPECT_FALSE(dictation.updateMeetingHotkey(Hotkey{KeyCode::M, 0, false}));
    const Hotkey meetingKey{KeyCode::M, ModifierFlag::Control | ModifierFlag::Command, false};
    EXPECT_TRUE(dictation.updateMeetingHotkey(meetingKey));
    EXPECT_EQ(dictation.hotkeyManager().meetingHotkey(), meetingKey);
    settings->setMeetingShortcutEnabled(false);
    // Disabling empties the manager's key but not the stored one, which is still meetingKey at the
    // end of the test.
    EXPECT_FALSE(dictation.hotkeyManager().meetingHotkey());

    // The callback count follows the rules: 0 while the shortcut is disabled, 1 once enabled, and
    // still 1 when pressed during a dictation.
    dictation.handleMeetingShortcut();
    EXPECT_EQ(meetingShortcuts, 0);
    settings->setMeetingShortcutEnabled(true);
    dictation.handleMeetingShortcut();
    EXPECT_EQ(meetingShortcuts, 1);
    dictation.handle(HotkeyAction::Begin);
    dictation.handleMeetingShortcut();
    EXPECT_EQ(meetingShortcuts, 1);

    settings->setHandsFree(false);
    EXPECT_FALSE(dictation.hotkeyManager().engine.handsFreeEnabled);

    // Neither shortcut changes while dictating.
    dictation.updateHotkey(Hotkey{KeyCode::V, ModifierFlag::Control, false});
    EXPECT_EQ(settings->hotkey(), dictationKey);
    // Control+Shift+M has modifiers and differs from the dictation key, so only the running
    // dictation can be the reason for the refusal.
    EXPECT_FALSE(dictation.updateMeetingHotkey(Hotkey{KeyCode::M, ModifierFlag::Control | ModifierFlag::Shift, false}));
    EXPECT_EQ(settings->meetingHotkey(), meetingKey);
}

// The speech source's own behaviour is tested with it; these are the
// controller's reasons to refuse engine changes and what it does on sign-out.
TEST_F(DictationHooks, TheEngineWaitsForTheSessionNarrationAndMeetingModels)
{
    struct Case {
        const char *name;
        std::function<void(DictationHooks &)> arrange;
    };
    const QList<Case> cases{
        {"recording", [](DictationHooks &test) { test.controller->handle(HotkeyAction::Begin); }},
        {"meeting models", [](DictationHooks &test) { test.meeting.preparingModels = true; }},
        {"narration", [](DictationHooks &test) { test.controller->startOsmetNarration(QUuid::createUuid(), {}); }},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Only this flag needs resetting: the recording and the narration belong to the
        // controller, which is built anew for each row.
        meeting.preparingModels = false;
        auto &dictation = makeController();
        // Zeroed after the controller is built, so a preparation made during construction would
        // not count.
        transcriber->prepareCalls = 0;
        EXPECT_TRUE(dictation.speech().canChange());
        testCase.arrange(*this);
        EXPECT_FALSE(dictation.speech().canChange());
        // A refused preparation must still complete, or this would block; the untouched call count
        // shows it never reached the engine.
        runBlocking(dictation.speech().prepareModel());
        EXPECT_EQ(transcriber->prepareCalls, 0);
        EXPECT_FALSE(dictation.speech().isPreparingModel());
        EXPECT_FALSE(dictation.speech().changeRecognition(RecognitionMode::Multilingual, std::nullopt));
    }
}

TEST_F(DictationHooks, EngineChangesArePublishedAndABuiltEngineClearsTheStatus)
{
    auto &dictation = makeController();
    transcriber->currentState = TranscriberState::modelMissing();
    // Keeps the engine in preparation so that the refusals and the warm-up hint below can be
    // observed before release().
    transcriber->holdPreparations = true;
    QSignalSpy changes(&dictation, &DictationController::stateChanged);
    auto preparation = dictation.speech().prepareModel();
    // At least one, because the number of steps a preparation publishes is not part of the rule.
    EXPECT_GE(changes.size(), 1);
    EXPECT_FALSE(dictation.canChangeShortcuts());
    EXPECT_FALSE(dictation.canStartMeeting());
    dictation.handle(HotkeyAction::Begin);
    EXPECT_EQ(indicator.last(), QStringLiteral("hint:Voice recognition is warming up…"));
    transcriber->release();
    runBlocking(preparation);
    EXPECT_TRUE(dictation.canChangeShortcuts());

    meeting.refusal = QStringLiteral("Meeting setup is finishing. Try dictation again in a moment.");
    dictation.handle(HotkeyAction::Begin);
    // Cleared once Begin has been turned away, so only its message remains.
    meeting.refusal.reset();
    ASSERT_TRUE(dictation.statusMessage());
    // Exactly one 1500 ms wait is pending. The message must survive it, which shows that the
    // engine change below is what clears it.
    EXPECT_EQ(sleeper.fire(std::chrono::milliseconds(1500)), 1);
    settle();
    EXPECT_TRUE(dictation.statusMessage());
    EXPECT_TRUE(dictation.speech().changeRecognition(RecognitionMode::Multilingual, QStringLiteral("de")));
    EXPECT_FALSE(dictation.statusMessage());
}

TEST_F(DictationHooks, SigningOutOutdatesTheSharedSpeechClients)
{
    auto &dictation = makeController();
    runBlocking(dictation.speech().connectSpeechHost(QStringLiteral("/tmp/connection.json"), false));
    // Taken before sign-out, as a holder of a shared client would have it. The first check
    // succeeds, so the later throw comes from the sign-out.
    const auto client = quorin.clients.last();
    runBlocking(client->checkAvailability(QStringLiteral("m")));
    dictation.endAuthenticatedSession();
    EXPECT_THROW(runBlocking(client->checkAvailability(QStringLiteral("m"))), QuorinSpeechError);
}

TEST_F(DictationHooks, AStoredConnectionThatIsNotReadyAsksToFinishSetup)
{
    // Stored before makeController(), because the controller takes up the connection while it is
    // built: one transcriber exists right after.
    settings->setQuorinSpeechConnectionPath(QStringLiteral("/tmp/connection.json"));
    settings->setQuorinSpeechConnectionID(QStringLiteral("identity"));
    auto &dictation = makeController();
    EXPECT_EQ(quorin.transcribersMade, 1);
    EXPECT_EQ(dictation.speech().state(), TranscriberState::loading());
    dictation.handle(HotkeyAction::Begin);
    // The engine is loading but no preparation was started, so the hint asks to finish setup
    // instead of saying that it is warming up.
    EXPECT_EQ(indicator.last(), QStringLiteral("hint:Finish setup to start dictating"));
}

} // namespace
} // namespace vrell::testing
