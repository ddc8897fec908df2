#include "App/ControllerDictation.h"
#include "DictationControllerFixture.h"

#include <QSignalSpy>

namespace vrell::testing {
namespace {

// The real dictation controller as the shell sees it, over the desktop doubles.
class AccountInstallDictation : public DictationControllerTest {
protected:
    ControllerDictation &make(AccountAuthorization check)
    {
        DictationPlatform platform{
            audio,  pasteboard,  keyEvents, poster,  workspace, accessibility, permissions, inputWatch,
            layout, diagnostics, clock,     sleeper, cues,      indicator,     quorin,      narrationFactory()};
        platform.scheduleRestore = [](std::function<void()> work) { work(); };
        platform.scheduleHotkeyInput = [](std::function<void()> work) { work(); };
        dictation = std::make_unique<ControllerDictation>(
            *settings, *history, platform, std::move(check),
            [this](RecognitionMode, std::optional<QString>) { return transcriber; });
        return *dictation;
    }

    void TearDown() override
    {
        dictation.reset();
        DictationControllerTest::TearDown();
    }

    std::unique_ptr<ControllerDictation> dictation;
};

TEST_F(AccountInstallDictation, ListensOnlyWhileTheAccountIsAuthorized)
{
    bool authorized = false;
    ControllerDictation &shell = make([&] { return authorized; });
    EXPECT_FALSE(shell.startListening());
    EXPECT_FALSE(shell.hotkeyTapEnabled());

    authorized = true;
    QSignalSpy changes(&shell, &AccountDictation::stateChanged);
    EXPECT_TRUE(shell.startListening());
    EXPECT_TRUE(shell.hotkeyTapEnabled());
    EXPECT_GE(changes.count(), 1);

    shell.endAuthenticatedSession();
    EXPECT_FALSE(shell.hotkeyTapEnabled());
}

TEST_F(AccountInstallDictation, TheUpdatePromptHoldsTheHotkeyAndGivesItBack)
{
    ControllerDictation &shell = make([] { return true; });
    ASSERT_TRUE(shell.startListening());
    ASSERT_TRUE(shell.suspendForUpdatePrompt());
    EXPECT_FALSE(shell.hotkeyTapEnabled());
    EXPECT_FALSE(shell.startListening());
    shell.endUpdatePrompt();
    EXPECT_TRUE(shell.hotkeyTapEnabled());
}

TEST_F(AccountInstallDictation, ReportsItsStoresAndAnIdleSession)
{
    ControllerDictation &shell = make([] { return true; });
    EXPECT_EQ(&shell.settings(), settings.get());
    EXPECT_EQ(&shell.history(), history.get());
    EXPECT_EQ(shell.activity(), DictationStage::idle);
    EXPECT_EQ(shell.narration(), NarrationActivity::none);
    EXPECT_FALSE(shell.usesSpeechHost());
    EXPECT_FALSE(shell.hotkeyDisplayName().isEmpty());
    EXPECT_TRUE(shell.lastTranscription().isEmpty());
}

TEST_F(AccountInstallDictation, ReportsWhetherANarrationRecordsOrPauses)
{
    ControllerDictation &shell = make([] { return true; });
    shell.controller().startOsmetNarration(QUuid::createUuid(), {});
    ASSERT_EQ(narrations.size(), 1);
    EXPECT_EQ(shell.narration(), NarrationActivity::active);
    narrations.last()->pause();
    EXPECT_EQ(shell.narration(), NarrationActivity::paused);
    narrations.last()->resume();
    EXPECT_EQ(shell.narration(), NarrationActivity::active);
    narrations.last()->cancel(QStringLiteral("osmet_disconnected"));
    EXPECT_EQ(shell.narration(), NarrationActivity::none);
}

} // namespace
} // namespace vrell::testing
