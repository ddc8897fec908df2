#include "DictationControllerFixture.h"

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using DictationHooks = DictationControllerTest;

QString refusalCode(DictationController &dictation)
{
    try {
        dictation.startOsmetNarration(QUuid::createUuid(), {});
    } catch (const BridgeError &error) {
        return error.code();
    }
    return {};
}

TEST_F(DictationHooks, NarrationRefusalCodes)
{
    struct Case {
        const char *name;
        std::function<void(DictationHooks &)> arrange;
        QString code;
    };
    const QList<Case> cases{
        {"signed out", [](DictationHooks &test) { test.authorization.authorized = false; },
         QStringLiteral("sign_in_required")},
        {"dictating", [](DictationHooks &test) { test.controller->handle(HotkeyAction::Begin); },
         QStringLiteral("vrell_busy")},
        {"meeting", [](DictationHooks &test) { test.meeting.active = true; }, QStringLiteral("vrell_busy")},
        {"capturing a shortcut", [](DictationHooks &test) { test.controller->setCapturingShortcut(true); },
         QStringLiteral("vrell_busy")},
        {"engine loading", [](DictationHooks &test) { test.transcriber->currentState = TranscriberState::loading(); },
         QStringLiteral("model_not_ready")},
        {"no microphone", [](DictationHooks &test) { test.privacy.audioSource = false; },
         QStringLiteral("microphone_permission_required")},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        authorization.authorized = true;
        meeting.active = false;
        privacy.audioSource = true;
        transcriber->currentState = TranscriberState::ready();
        auto &dictation = makeController();
        testCase.arrange(*this);
        const auto phase = dictation.phase();
        EXPECT_EQ(refusalCode(dictation), testCase.code);
        EXPECT_TRUE(narrations.isEmpty());
        EXPECT_EQ(dictation.phase(), phase);
    }
}

TEST_F(DictationHooks, NarrationPhasesDriveTheControllerAndEndWithTheirTexts)
{
    auto &dictation = makeController();
    dictation.startOsmetNarration(QUuid::createUuid(), {});
    ASSERT_EQ(narrations.size(), 1);
    auto &narration = *narrations[0];
    EXPECT_EQ(dictation.statusMessage(), DictationController::narrationStatusText);
    EXPECT_EQ(&narration.setup.recorder, static_cast<OsmetAudioCapture *>(&dictation.recorder()));
    EXPECT_TRUE(narration.setup.isAuthorized());
    EXPECT_FALSE(dictation.canChangeShortcuts());
    EXPECT_FALSE(dictation.canStartMeeting());
    EXPECT_EQ(refusalCode(dictation), QStringLiteral("vrell_busy"));

    narration.pause();
    EXPECT_EQ(indicator.last(), QStringLiteral("osmet:paused"));
    EXPECT_EQ(indicator.levelProvider(), 0.0f);
    indicator.onStop(); // the finish button
    EXPECT_EQ(narration.reasons, QStringList{QStringLiteral("vrell_stop")});
    EXPECT_EQ(dictation.phase(), DictationPhase::transcribing());
    narration.moveTo(OsmetNarrationState::Failed);
    EXPECT_EQ(dictation.phase(), DictationPhase::idle());
    EXPECT_EQ(dictation.statusMessage(), DictationController::narrationFailureText);

    dictation.startOsmetNarration(QUuid::createUuid(), {});
    dictation.stopSessionForSettings();
    EXPECT_EQ(narrations[1]->reasons, QStringList{QStringLiteral("vrell_settings")});
    narrations[1]->moveTo(OsmetNarrationState::Finished);
    EXPECT_FALSE(dictation.statusMessage());

    dictation.startOsmetNarration(QUuid::createUuid(), {});
    dictation.endAuthenticatedSession();
    EXPECT_EQ(narrations[2]->reasons, QStringList{QStringLiteral("signed_out")});
    EXPECT_FALSE(narrations[2]->isActive());
}

TEST_F(DictationHooks, AFailedNarrationStartPropagatesAndStaysInactive)
{
    auto &dictation = makeController();
    narrationStartError = QStringLiteral("capture_failed");
    EXPECT_EQ(refusalCode(dictation), QStringLiteral("capture_failed"));
    ASSERT_NE(dictation.osmetNarration(), nullptr);
    EXPECT_FALSE(dictation.osmetNarration()->isActive());
    EXPECT_EQ(dictation.phase(), DictationPhase::idle());
    dictation.handle(HotkeyAction::Begin);
    EXPECT_EQ(dictation.phase(), DictationPhase::recording());
}

TEST_F(DictationHooks, ListeningGuardsAndDiagnostics)
{
    makeController({}, false);
    EXPECT_FALSE(controller->startListening());
    EXPECT_TRUE(diagnostics.records.isEmpty());

    auto &dictation = makeController();
    authorization.authorized = false;
    EXPECT_FALSE(dictation.startListening());
    EXPECT_TRUE(diagnostics.records.isEmpty());
    authorization.authorized = true;

    EXPECT_TRUE(dictation.startListening());
    EXPECT_TRUE(dictation.shortcutIsActive());
    ASSERT_EQ(diagnostics.records.last().component, QStringLiteral("shortcut"));
    const auto fields = diagnostics.records.last().fields;
    EXPECT_EQ(fields.value(QStringLiteral("active")), QStringLiteral("true"));
    EXPECT_EQ(fields.value(QStringLiteral("accessibility")), QStringLiteral("granted"));
    EXPECT_EQ(fields.value(QStringLiteral("microphone")), QStringLiteral("granted"));
    EXPECT_EQ(fields.value(QStringLiteral("listenAccess")), QStringLiteral("true"));

    // Capturing a shortcut pauses listening and resumes it afterwards.
    dictation.setCapturingShortcut(true);
    EXPECT_FALSE(dictation.shortcutIsActive());
    EXPECT_FALSE(dictation.startListening());
    dictation.setCapturingShortcut(false);
    EXPECT_TRUE(dictation.shortcutIsActive());

    dictation.stopListening();
    dictation.setCapturingShortcut(true);
    dictation.setCapturingShortcut(false);
    EXPECT_FALSE(dictation.shortcutIsActive());

    keyEvents.listenOnlyWorks = false;
    keyEvents.passThroughWorks = false;
    EXPECT_FALSE(dictation.startListening());
    EXPECT_EQ(dictation.shortcutError(), DictationController::hotkeyUnavailableMessage);
}

TEST_F(DictationHooks, UpdatePromptSuspendsAndResumesListening)
{
    auto &dictation = makeController();
    meeting.active = true;
    EXPECT_FALSE(dictation.suspendForUpdatePrompt());
    meeting.active = false;

    dictation.startListening();
    EXPECT_TRUE(dictation.suspendForUpdatePrompt());
    EXPECT_FALSE(dictation.shortcutIsActive());
    dictation.endUpdatePrompt();
    EXPECT_TRUE(dictation.shortcutIsActive());

    dictation.stopListening();
    EXPECT_TRUE(dictation.suspendForUpdatePrompt());
    dictation.endUpdatePrompt();
    EXPECT_FALSE(dictation.shortcutIsActive());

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
    EXPECT_EQ(settings->hotkey(), dictationKey);
    EXPECT_EQ(dictation.hotkeyManager().engine.hotkey, dictationKey);

    EXPECT_FALSE(dictation.updateMeetingHotkey(dictationKey));
    EXPECT_FALSE(dictation.updateMeetingHotkey(Hotkey{KeyCode::M, 0, false}));
    const Hotkey meetingKey{KeyCode::M, ModifierFlag::Control | ModifierFlag::Command, false};
    EXPECT_TRUE(dictation.updateMeetingHotkey(meetingKey));
    EXPECT_EQ(dictation.hotkeyManager().meetingHotkey(), meetingKey);
    settings->setMeetingShortcutEnabled(false);
    EXPECT_FALSE(dictation.hotkeyManager().meetingHotkey());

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
}

} // namespace
} // namespace vrell::testing
