// The settings panes over a real dictation controller and its speech
// source, with the desktop's services as test doubles.
#include "App/ControllerDictation.h"
#include "DictationControllerFixture.h"
#include "FakeSettingsDictation.h"
#include "UI/Settings/DictationSettings.h"
#include "UI/Settings/HotkeyRecorderView.h"
#include "UI/Settings/RecognitionSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

namespace vrell::testing {
namespace {

// Gives settings views a real ControllerDictation, with authorization taken from a flag that a
// test can flip at any time.
class RecognitionCardController : public DictationControllerTest {
protected:
    // The controller uses the base fixture's settings, history and platform, so it is destroyed
    // before them.
    void TearDown() override
    {
        dictation.reset();
        DictationControllerTest::TearDown();
    }

    // The returned reference belongs to the ControllerDictation built here, which must outlive
    // each view made over it. In these tests the views are locals, gone before TearDown runs.
    SettingsDictation &makeDictation()
    {
        dictation = std::make_unique<ControllerDictation>(
            *settings, *history, platform(), [this] { return authorized; }, transcriberMaker());
        return dictation->settingsDictation();
    }

    bool authorized = true;
    FakeSettingsDesktop desktop;
    std::unique_ptr<ControllerDictation> dictation;
};

TEST_F(RecognitionCardController, AConnectionWithoutAuthorizationEndsAtTheCheckWithoutAnAlert)
{
    SettingsDictation &settingsDictation = makeDictation();
    // Withdrawn only after the controller exists; the function given to it reads the flag at each
    // call, so the change still takes effect.
    authorized = false;
    auto prompts = std::make_unique<FakeSpeechHostPrompts>();
    // The card takes ownership of the prompts, so this reference is kept for counting
    // confirmations and is valid only while the card lives.
    FakeSpeechHostPrompts &asked = *prompts;
    RecognitionSettingsView card(settingsDictation, true, std::move(prompts));
    card.show();
    card.selectSpeechHost(false);
    // Connecting finishes asynchronously, so pending work must run before the message can be read.
    settle();
    EXPECT_EQ(card.hostMessage(), QStringLiteral("Your account or local connection changed. Connect Vrell again."));
    EXPECT_EQ(asked.confirmations, 0);
    EXPECT_FALSE(card.isConnectingHost());
    EXPECT_FALSE(settingsDictation.usesSpeechHost());
}

TEST_F(RecognitionCardController, ARecordingHoldsTheRecognitionAndShortcutControls)
{
    SettingsDictation &settingsDictation = makeDictation();
    // Lets start-up work finish, since the controls are expected to be enabled before the
    // recording begins.
    settle();
    DictationSettings pane(settingsDictation, desktop);
    pane.show();
    auto *mode = pane.findChild<QComboBox *>(QStringLiteral("recognitionMode"));
    auto *key = pane.findChild<HotkeyRecorderView *>(QStringLiteral("dictationKey"));
    ASSERT_TRUE(mode->isEnabled());
    ASSERT_TRUE(key->isEnabled());

    dictation->controller().handle(HotkeyAction::Begin);
    ASSERT_TRUE(settingsDictation.phase().is<DictationPhase::Recording>());
    // There is no settle() in between: the controls must be disabled by the time handle() returns.
    EXPECT_FALSE(mode->isEnabled());
    EXPECT_FALSE(pane.findChild<QComboBox *>(QStringLiteral("spokenLanguage"))->isEnabled());
    EXPECT_FALSE(key->isEnabled());
    EXPECT_FALSE(pane.findChild<HotkeyRecorderView *>(QStringLiteral("meetingKey"))->isEnabled());
    // Without a name, findChild returns the first checkbox it meets. That it stays enabled shows
    // that the pane as a whole is not disabled.
    EXPECT_TRUE(pane.findChild<QCheckBox *>()->isEnabled());

    dictation->controller().handle(HotkeyAction::Cancel);
    // Cancelling needs a turn of the event loop before the controls come back.
    settle();
    EXPECT_TRUE(mode->isEnabled());
    EXPECT_TRUE(key->isEnabled());
}

} // namespace
} // namespace vrell::testing
