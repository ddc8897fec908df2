/*
 * Runs a real ControllerDictation over the doubles of DictationControllerTest and checks what the
 * shell can see of it: when the hotkey tap is on, which key names the settings and onboarding
 * show, and how a narration is reported. Each test builds its controller through make() with an
 * authorization check of its own. Settings, history and the doubles belong to the fixture and are
 * shared by the controllers built during a test, so a controller must be gone before the fixture
 * takes them down.
 */
#include "App/ControllerDictation.h"
#include "DictationControllerFixture.h"
#include "FakeSettingsDictation.h"
#include "UI/Settings/DictationSettings.h"
#include "UI/Settings/HotkeyRecorderView.h"
#include "UI/Windows/OnboardingView.h"

#include <QLabel>
#include <QSignalSpy>

namespace vrell::testing {
namespace {

// The real dictation controller as the shell sees it, over the desktop doubles.
class AccountInstallDictation : public DictationControllerTest {
protected:
    // Replaces the current controller and returns a reference to the new one, which is valid until
    // the next make(), a reset or TearDown().
    ControllerDictation &make(AccountAuthorization check)
    {
        // The doubles are passed by position, so their order here must match what
        // DictationPlatform expects.
        DictationPlatform platform{
            audio,  pasteboard,  keyEvents, poster,  workspace, accessibility, permissions, inputWatch,
            layout, diagnostics, clock,     sleeper, cues,      indicator,     quorin,      narrationFactory()};
        // Scheduled work runs inside the scheduling call. Tests can therefore check its effects at
        // once, without waiting for a later turn of the event loop.
        platform.scheduleRestore = [](std::function<void()> work) { work(); };
        platform.scheduleHotkeyInput = [](std::function<void()> work) { work(); };
        // The fixture's transcriber is handed out for whatever recognition mode is asked for.
        dictation = std::make_unique<ControllerDictation>(
            *settings, *history, platform, std::move(check),
            [this](RecognitionMode, std::optional<QString>) { return transcriber; });
        return *dictation;
    }

    void TearDown() override
    {
        // The controller refers to the fixture's settings and history, so it has to be destroyed
        // before the base class cleans up.
        dictation.reset();
        DictationControllerTest::TearDown();
    }

    std::unique_ptr<ControllerDictation> dictation;
};

TEST_F(AccountInstallDictation, ListensOnlyWhileTheAccountIsAuthorized)
{
    bool authorized = false;
    // The check captures the flag by reference, so changing it below changes the answer for the
    // controller already built.
    ControllerDictation &shell = make([&] { return authorized; });
    EXPECT_FALSE(shell.startListening());
    EXPECT_FALSE(shell.hotkeyTapEnabled());

    authorized = true;
    QSignalSpy changes(&shell, &AccountDictation::stateChanged);
    EXPECT_TRUE(shell.startListening());
    EXPECT_TRUE(shell.hotkeyTapEnabled());
    EXPECT_GE(changes.count(), 1);

    // Ending the session switches the tap off even though the authorization check would still
    // answer true.
    shell.endAuthenticatedSession();
    EXPECT_FALSE(shell.hotkeyTapEnabled());
}

TEST_F(AccountInstallDictation, TheUpdatePromptHoldsTheHotkeyAndGivesItBack)
{
    ControllerDictation &shell = make([] { return true; });
    ASSERT_TRUE(shell.startListening());
    ASSERT_TRUE(shell.suspendForUpdatePrompt());
    EXPECT_FALSE(shell.hotkeyTapEnabled());
    // While the prompt holds the hotkey, an authorized account cannot start listening either.
    // Ending the prompt brings the tap back without another startListening().
    EXPECT_FALSE(shell.startListening());
    shell.endUpdatePrompt();
    EXPECT_TRUE(shell.hotkeyTapEnabled());
}

TEST_F(AccountInstallDictation, ReportsItsStoresAndAnIdleSession)
{
    ControllerDictation &shell = make([] { return true; });
    // Comparing addresses shows that the controller works on the stores it was given and not on
    // copies.
    EXPECT_EQ(&shell.settings(), settings.get());
    EXPECT_EQ(&shell.history(), history.get());
    EXPECT_EQ(shell.activity(), DictationStage::idle);
    EXPECT_EQ(shell.narration(), NarrationActivity::none);
    EXPECT_FALSE(shell.usesSpeechHost());
    EXPECT_FALSE(shell.hotkeyDisplayName().isEmpty());
    EXPECT_TRUE(shell.lastTranscription().isEmpty());
}

// The stored key is the default left Option. Where no modifier alone is
// heard, the settings and onboarding rows name the chord in use and the key
// capture takes chords only; elsewhere they name the stored key.
TEST_F(AccountInstallDictation, TheSettingsAndOnboardingNameTheKeyInUse)
{
    for (const bool loneModifiers : {true, false}) {
        SCOPED_TRACE(loneModifiers ? "lone modifiers heard" : "only bound keys heard");
        keyEvents.loneModifiers = loneModifiers;
        // Ends the controller of the previous round first. make() on its own would build the new
        // one before the assignment destroys the old one, and for a moment both would use the same
        // doubles.
        dictation.reset();
        ControllerDictation &shell = make([] { return true; });
        SettingsDictation &shown = shell.settingsDictation();
        // With lone modifiers heard, the expected name is that of the stored default. Otherwise it
        // is the name of the default chord, which stands in for the key that cannot be heard.
        const QString inUse = loneModifiers ? QStringLiteral("Left ⌥")
                                            : shown.displayName(Hotkey::defaultDictationChord());
        EXPECT_EQ(shown.dictationKeyMustBeChord(), !loneModifiers);

        FakeSettingsDesktop desktop;
        DictationSettings pane(shown, desktop);
        EXPECT_EQ(pane.findChild<HotkeyRecorderView *>(QStringLiteral("dictationKey"))->text(), inUse);
        EXPECT_EQ(pane.findChild<QLabel *>(QStringLiteral("handsFreeNote"))->text(),
                  QStringLiteral("Double-press ") + inUse
                      + QStringLiteral(" to keep listening. Press Esc when you're done to insert your words."));

        OnboardingView::Arguments arguments;
        arguments.dictation = &shown;
        arguments.desktop = &desktop;
        OnboardingView onboarding(std::move(arguments));
        EXPECT_EQ(onboarding.findChild<HotkeyRecorderView *>(QStringLiteral("dictationKey"))->text(), inUse);
        // Showing the chord must not save it. The hotkey setting stays absent, so the stored
        // choice is untouched by the fallback.
        EXPECT_FALSE(domain->contains(SettingsKeys::hotkey));
    }
}

TEST_F(AccountInstallDictation, ReportsWhetherANarrationRecordsOrPauses)
{
    ControllerDictation &shell = make([] { return true; });
    shell.controller().startOsmetNarration(QUuid::createUuid(), {});
    ASSERT_EQ(narrations.size(), 1);
    EXPECT_EQ(shell.narration(), NarrationActivity::active);
    // Pausing, resuming and cancelling are done on the narration itself, so the checks show that
    // narration() follows its present state and returns to none after a cancellation.
    narrations.last()->pause();
    EXPECT_EQ(shell.narration(), NarrationActivity::paused);
    narrations.last()->resume();
    EXPECT_EQ(shell.narration(), NarrationActivity::active);
    narrations.last()->cancel(QStringLiteral("osmet_disconnected"));
    EXPECT_EQ(shell.narration(), NarrationActivity::none);
}

} // namespace
} // namespace vrell::testing
