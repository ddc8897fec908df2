/*
 * Walks the onboarding window through its seven steps and checks what each one shows, enables and
 * asks of the desktop, the dictation session and the host. Tests change plain fields of the shared
 * doubles and then let the view notice: dictation.publish() announces a change in the session,
 * while view->poll() or the view's own tick picks up permissions and connectivity. What a view
 * must know from its start is set before make(), and calling make() again gives a new view over
 * the same doubles. Two tests need no view at all, because the primary action's title and
 * enablement and the check for inserted text are static functions of their arguments.
 */
#include "UI/Windows/OnboardingView.h"
#include "AgentHome.h"
#include "FocusVisibility.h"
#include "OnboardingViewFixture.h"
#include "SettingsFixture.h"
#include "UI/Brand/KeyboardAccess.h"
#include "UI/Brand/MenuBarGuide.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Settings/HotkeyRecorderView.h"
#include "UI/Settings/ScratchpadFrame.h"
#include "UI/Settings/ScratchpadTextEditor.h"
#include "UI/Windows/AgentIntegrationsPage.h"
#include "UI/Windows/QuorinDeskInstallerView.h"
#include "WaitForEvent.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>

using namespace vrell;
using namespace vrell::testing;
using Step = OnboardingView::Step;

namespace {

// One row per step. The texts are UTF-8 and have to go through QString::fromUtf8 before a
// comparison; an empty page text means that pageTitle() returns nothing for the step.
struct TitleCase {
    Step step;
    const char *header;
    const char *page;
    const char *counter;
};

TEST_F(OnboardingViewTest, EachStepShowsItsTitlesAndCounter)
{
    // The rows stand in the order of the steps, because one view is walked through all of them and
    // each walkTo() goes on from where the row before it stopped.
    const TitleCase cases[] = {
        {Step::welcome, "Welcome", "Make typing optional", "Step 1 of 7"},
        {Step::microphone, "Microphone", "Let Velmora Vrell hear you", "Step 2 of 7"},
        {Step::accessibility, "Typing access", "Put words at your cursor", "Step 3 of 7"},
        {Step::model, "Voice model", "A voice model on your Mac", "Step 4 of 7"},
        {Step::behavior, "Preferences", "Choose how words appear", "Step 5 of 7"},
        {Step::integrations, "Agent integrations", "", "Step 6 of 7"},
        {Step::tryIt, "Try dictation", "Give your voice a try", "Step 7 of 7"},
    };
    make();
    EXPECT_EQ(view->step(), Step::welcome) << "a new view starts at the first step";
    // There is nothing to go back to on the first step, so the button is hidden there.
    // isVisibleTo() asks about the button relative to the view, whether or not the window itself
    // is on screen.
    EXPECT_FALSE(view->backButton()->isVisibleTo(view.get()));
    for (const TitleCase &expected : cases) {
        SCOPED_TRACE(expected.header);
        walkTo(expected.step);
        EXPECT_EQ(headerTitle(), QString::fromUtf8(expected.header));
        EXPECT_EQ(counter(), QString::fromUtf8(expected.counter));
        EXPECT_EQ(OnboardingView::pageTitle(expected.step), QString::fromUtf8(expected.page));
        // Looked up on each page, but read only in the branch for the pages that have a title
        // label. The integrations page is told by its class instead, and inherits() needs the name
        // with its namespace.
        const auto *title = view->page()->findChild<QLabel *>(QStringLiteral("pageTitle"));
        if (expected.step == Step::integrations)
            EXPECT_TRUE(view->page()->inherits("vrell::AgentIntegrationsPage"));
        else
            EXPECT_EQ(title->text(), QString::fromUtf8(expected.page));
    }
    EXPECT_EQ(primaryTitle(), QStringLiteral("Start using Velmora Vrell"));
    // The count covers the whole walk, so it also shows that none of the six earlier steps started
    // the listener.
    EXPECT_EQ(dictation.listenStarts, 1) << "entering the try step starts the key listener";
    press();
    // The last press reports the end to the host once and leaves the view on the try step; closing
    // the window is not the view's own step change.
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(view->step(), Step::tryIt);
}

// One row for the primary button: the situation it is computed from, and the title and enablement
// expected together, since a title such as "Download voice model" occurs both enabled and
// disabled.
struct ActionCase {
    const char *name;
    OnboardingView::Situation situation;
    const char *title;
    bool disabled;
};

TEST(OnboardingPrimaryAction, TitleAndEnablementFollowTheStepAndState)
{
    using Situation = OnboardingView::Situation;
    // Builds a situation in which permissions, model and shortcut are all in order, then lets the
    // row spoil what it is about. transcriberState and isOnline are not set here, so rows like
    // "try ready" also rely on their defaults not holding the user up. A new field that can block
    // a step needs a good value here, or unrelated rows will fail.
    const auto on = [](Step step, auto change) {
        Situation situation;
        situation.step = step;
        situation.microphone = PermissionStatus::Granted;
        situation.accessibility = PermissionStatus::Granted;
        situation.modelIsDownloaded = true;
        situation.shortcutIsActive = true;
        change(situation);
        return situation;
    };
    // The change that changes nothing, for rows that test the baseline itself.
    const auto as = [](Situation &) {};
    const ActionCase cases[] = {
        {"welcome", on(Step::welcome, as), "Get started", false},
        {"welcome while recording", on(Step::welcome, [](Situation &s) { s.sessionInProgress = true; }), "Get started",
         true},
        {"microphone pending", on(Step::microphone, [](Situation &s) { s.microphoneRequestPending = true; }),
         "Requesting access…", true},
        {"microphone granted", on(Step::microphone, as), "Continue", false},
        {"microphone denied", on(Step::microphone, [](Situation &s) { s.microphone = PermissionStatus::Denied; }),
         "Open System Settings", false},
        {"microphone undecided",
         on(Step::microphone, [](Situation &s) { s.microphone = PermissionStatus::NotDetermined; }), "Allow microphone",
         false},
        {"microphone unsupported",
         on(Step::microphone, [](Situation &s) { s.microphone = PermissionStatus::Unsupported; }), "Allow microphone",
         false},
        {"typing access granted", on(Step::accessibility, as), "Continue", false},
        {"typing access denied",
         on(Step::accessibility, [](Situation &s) { s.accessibility = PermissionStatus::Denied; }),
         "Open System Settings", false},
        {"model downloading",
         on(Step::model, [](Situation &s) { s.transcriberState = TranscriberState::downloading(0.5); }), "Downloading…",
         true},
        {"model failed",
         on(Step::model, [](Situation &s) { s.transcriberState = TranscriberState::failed(QStringLiteral("x")); }),
         "Try again", false},
        {"model preparing",
         on(Step::model,
            [](Situation &s) {
                // The loading state alone is not enough to tell that work is under way: with
                // preparingModel set the button is disabled and reads "Preparing…", without it the
                // next row expects an enabled "Load voice model".
                s.transcriberState = TranscriberState::loading();
                s.preparingModel = true;
            }),
         "Preparing…", true},
        {"model loading", on(Step::model, [](Situation &s) { s.transcriberState = TranscriberState::loading(); }),
         "Load voice model", false},
        {"model on disk", on(Step::model, [](Situation &s) { s.transcriberState = TranscriberState::modelMissing(); }),
         "Load voice model", false},
        {"model on disk offline",
         on(Step::model,
            [](Situation &s) {
                // Being offline does not matter here, because the baseline has the model on disk
                // and loading it needs no download.
                s.transcriberState = TranscriberState::modelMissing();
                s.isOnline = false;
            }),
         "Load voice model", false},
        {"model missing",
         on(Step::model,
            [](Situation &s) {
                // The same engine state as the rows above, but without the files on disk: the
                // title changes from loading to downloading.
                s.transcriberState = TranscriberState::modelMissing();
                s.modelIsDownloaded = false;
            }),
         "Download voice model", false},
        {"model missing offline",
         on(Step::model,
            [](Situation &s) {
                // Missing and offline together disable the button. The title still names the
                // download, so the user sees what will be possible once connected.
                s.transcriberState = TranscriberState::modelMissing();
                s.modelIsDownloaded = false;
                s.isOnline = false;
            }),
         "Download voice model", true},
        {"model failed offline",
         on(Step::model,
            [](Situation &s) {
                // A failure keeps its "Try again" title offline, but a retry would have to
                // download, so it is disabled. The earlier "model failed" row has the model on
                // disk and stays enabled.
                s.transcriberState = TranscriberState::failed(QStringLiteral("x"));
                s.modelIsDownloaded = false;
                s.isOnline = false;
            }),
         "Try again", true},
        {"model ready offline",
         on(Step::model,
            [](Situation &s) {
                // Neither the missing file nor the missing connection counts once the engine is
                // ready: readiness is decided first, and the step can be left.
                s.modelIsDownloaded = false;
                s.isOnline = false;
            }),
         "Continue", false},
        {"preferences", on(Step::behavior, as), "Continue", false},
        {"integrations", on(Step::integrations, as), "Continue", false},
        {"integrations busy", on(Step::integrations, [](Situation &s) { s.agentSetupBusy = true; }), "Continue", true},
        {"try ready", on(Step::tryIt, as), "Start using Velmora Vrell", false},
        {"try without listener", on(Step::tryIt, [](Situation &s) { s.shortcutIsActive = false; }),
         "Start using Velmora Vrell", true},
        {"try without microphone", on(Step::tryIt, [](Situation &s) { s.microphone = PermissionStatus::Denied; }),
         "Start using Velmora Vrell", true},
        {"try without typing access", on(Step::tryIt, [](Situation &s) { s.accessibility = PermissionStatus::Denied; }),
         "Start using Velmora Vrell", true},
        {"try without a ready model",
         on(Step::tryIt, [](Situation &s) { s.transcriberState = TranscriberState::loading(); }),
         "Start using Velmora Vrell", true},
    };
    for (const ActionCase &expected : cases) {
        // Names the row in a failure message; many rows share a title, so the title alone would
        // not tell which one failed.
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(OnboardingView::primaryActionTitle(expected.situation), QString::fromUtf8(expected.title));
        EXPECT_EQ(OnboardingView::primaryActionDisabled(expected.situation), expected.disabled);
    }
}

// The welcome page's key recorder takes only a modifier with a key where
// the session binds nothing else, and says so while it records.
TEST_F(OnboardingViewTest, TheWelcomeKeyRecorderOffersOnlyWhatTheSessionBinds)
{
    // Native scan codes, passed to the key events below next to the Qt key. The chord check shows
    // that the recorded hotkey does not keep this number: scan code 45 is stored as key 40.
    constexpr quint32 rightOption = 108;
    constexpr quint32 keyK = 45;
    dictation.chordsOnly = true;
    make();
    auto *recorder = view->findChild<HotkeyRecorderView *>(QStringLiteral("dictationKey"));
    ASSERT_NE(recorder, nullptr);
    // The note belongs to recording, so it must be absent before the click, present after it and
    // gone again once a chord has been taken.
    EXPECT_FALSE(shows(*view, HotkeyRecorderView::chordsNote));
    recorder->click();
    EXPECT_TRUE(shows(*view, HotkeyRecorderView::chordsNote));
    // The release of a modifier on its own, which would stand for a lone-modifier key. The event
    // is sent straight to the recorder, so the test does not depend on which widget has the focus.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, rightOption, 0, 0);
    QApplication::sendEvent(recorder, &release);
    // An ordinary key without a modifier, the other kind that a chords-only session cannot bind.
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, keyK, 0, 0);
    QApplication::sendEvent(recorder, &plain);
    // Both keys are refused without ending the recording, so the user can go on to press a chord
    // without clicking again.
    EXPECT_TRUE(dictation.hotkeyUpdates.isEmpty());
    EXPECT_TRUE(recorder->isRecording());
    QKeyEvent chord(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::MetaModifier, keyK, 0, 0);
    QApplication::sendEvent(recorder, &chord);
    // Exactly one update reaches the session. Qt's Control and Meta modifiers arrive as Control
    // and Command.
    EXPECT_EQ(dictation.hotkeyUpdates, (QList<Hotkey>{{40, ModifierFlag::Control | ModifierFlag::Command, false}}));
    EXPECT_FALSE(shows(*view, HotkeyRecorderView::chordsNote));
}

TEST_F(OnboardingViewTest, MicrophoneRequestWaitsForTheAnswerAndStays)
{
    // The double answers NotDetermined until the request is made and Denied afterwards, which
    // takes the page through its undecided, pending and denied forms in one test.
    desktop.microphone = PermissionStatus::NotDetermined;
    desktop.microphoneAfterRequest = PermissionStatus::Denied;
    make();
    // The first press only leaves the welcome step; the second one, below, asks for the
    // microphone.
    press();
    EXPECT_EQ(primaryTitle(), QStringLiteral("Allow microphone"));
    press();
    // Checked before any event is processed: the button has to change within the press itself, so
    // that a second press cannot send a second request.
    EXPECT_EQ(primaryTitle(), QStringLiteral("Requesting access…"));
    EXPECT_FALSE(primaryEnabled());
    // The answer comes later through the event loop, so the title is waited for rather than read
    // at once.
    ASSERT_TRUE(
        vrell::testing::waitWithin([&] { return primaryTitle() == QStringLiteral("Open System Settings"); }, 5000));
    EXPECT_EQ(view->step(), Step::microphone);
    EXPECT_TRUE(shows(*view->page(),
                      QStringLiteral("In System Settings, open Privacy & Security → Microphone and "
                                     "enable Velmora Vrell. Then return here and choose Continue.")));
    // After a denial the same button no longer asks but opens the microphone pane. The list
    // comparison also proves that nothing opened a pane earlier.
    press();
    EXPECT_EQ(desktop.openedSettings, QList<SystemSettingsPane>{SystemSettingsPane::microphone});

    // Granted in the system settings: the next poll notices.
    desktop.microphone = PermissionStatus::Granted;
    // Called directly so that the check need not wait for the view's own tick.
    view->poll();
    EXPECT_EQ(primaryTitle(), QStringLiteral("Continue"));
    EXPECT_TRUE(shows(*view->page(), QStringLiteral("Microphone access is ready. Continue when you're ready.")));
}

TEST_F(OnboardingViewTest, TypingAccessShowsInstructionsUntilTrusted)
{
    desktop.accessibility = PermissionStatus::Denied;
    make();
    walkTo(Step::accessibility);
    // One line of the instructions stands for the whole list: shown while access is denied, gone
    // as soon as it is granted.
    const QString step = QStringLiteral("Enable Velmora Vrell. Use the + button to add it if needed.");
    EXPECT_TRUE(shows(*view->page(), step));
    press();
    // Opening the settings is not the same as having access, so the press must not advance the
    // step.
    EXPECT_EQ(view->step(), Step::accessibility);
    EXPECT_EQ(desktop.openedSettings, QList<SystemSettingsPane>{SystemSettingsPane::accessibility});
    desktop.accessibility = PermissionStatus::Granted;
    view->poll();
    EXPECT_FALSE(shows(*view->page(), step));
    EXPECT_EQ(primaryTitle(), QStringLiteral("Continue"));
}

// Where the desktop grants typing itself (a Wayland desktop's portals), the
// step asks for it through the desktop's dialog instead of sending the user
// to settings that hold no such switch.
TEST_F(OnboardingViewTest, TypingAccessIsAskedOfTheDesktopWhereItsDialogGrantsIt)
{
    desktop.accessibility = PermissionStatus::Denied;
    // This one switch separates the test from the one before it. With it the denied state offers a
    // dialog, and the texts about the system settings must not appear.
    desktop.typingConsent = true;
    make();
    walkTo(Step::accessibility);
    EXPECT_TRUE(shows(*view->page(), QStringLiteral("Choose Allow typing below.")));
    EXPECT_FALSE(shows(*view->page(), QStringLiteral("Open Privacy & Security → Accessibility.")));
    EXPECT_EQ(primaryTitle(), QStringLiteral("Allow typing"));
    press();
    EXPECT_EQ(view->step(), Step::accessibility);
    // The request goes to the desktop once, and no settings pane is opened along with it.
    EXPECT_EQ(desktop.typingAccessRequests, 1);
    EXPECT_TRUE(desktop.openedSettings.isEmpty());
    desktop.accessibility = PermissionStatus::Granted;
    view->poll();
    EXPECT_EQ(primaryTitle(), QStringLiteral("Continue"));
}

TEST_F(OnboardingViewTest, EachTickAsksTheDesktopAgain)
{
    // Makes the double keep the answers it has given, so a view that merely reads the status again
    // would go on seeing Denied.
    desktop.remembersAnswers = true;
    desktop.accessibility = PermissionStatus::Denied;
    make();
    walkTo(Step::accessibility);
    ASSERT_EQ(primaryTitle(), QStringLiteral("Open System Settings"));

    // Allowed in the desktop's settings while the page is open.
    desktop.accessibility = PermissionStatus::Granted;
    // There is no poll() call here: the new title has to come from the view's own tick, which must
    // ask anew and not reuse a remembered answer.
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return primaryTitle() == QStringLiteral("Continue"); }, 20000));
}

TEST_F(OnboardingViewTest, OfflineWithoutAModelOnDiskCannotPrepareIt)
{
    make();
    walkTo(Step::model);
    // Changed after the walk, so that the steps before this one are passed with the session as the
    // fixture supplies it.
    dictation.state = TranscriberState::modelMissing();
    dictation.downloaded = false;
    online = false;
    view->poll();
    const QString notice = QStringLiteral("Connect to the internet to download the model.");
    auto *offline = view->page()->findChild<QWidget *>(QStringLiteral("offlineNotice"));
    EXPECT_TRUE(offline->isVisibleTo(view.get()));
    EXPECT_EQ(primaryTitle(), QStringLiteral("Download voice model"));
    EXPECT_FALSE(primaryEnabled());
    // Goes round the disabled button, on which a click would do nothing. The action has to check
    // for itself that it is allowed, or a caller other than the button could start a download
    // offline.
    view->performPrimaryAction();
    EXPECT_EQ(dictation.modelPreparations, 0);

    // With the model already on disk it loads offline.
    dictation.downloaded = true;
    // The session announces this change itself, so no poll is needed. The connection is still off:
    // the notice goes and the button is enabled purely because the files are on disk.
    dictation.publish();
    EXPECT_FALSE(offline->isVisibleTo(view.get()));
    EXPECT_EQ(primaryTitle(), QStringLiteral("Load voice model"));
    press();
    // Still 1 after two attempts, since the offline one above was not counted.
    EXPECT_EQ(dictation.modelPreparations, 1);
    EXPECT_EQ(view->step(), Step::model) << "preparing does not advance";

    // Back online, the missing model can be fetched.
    dictation.downloaded = false;
    online = true;
    // Connectivity is not announced by the session, so the poll has to read it.
    view->poll();
    EXPECT_FALSE(offline->isVisibleTo(view.get()));
    EXPECT_TRUE(primaryEnabled());
}

TEST_F(OnboardingViewTest, DismissedOfferSkipsIntegrationsButBackShowsThem)
{
    make();
    walkTo(Step::integrations);
    // Leaving the step is what records the answer; there is no separate control to decline the
    // offer.
    pressToLeave();
    EXPECT_EQ(view->step(), Step::tryIt);
    // A separate installer over the same home directory reads the dismissal, so it must have been
    // stored there and not just kept in the view.
    EXPECT_TRUE(AgentIntegrationInstaller(home.path(), {}, AgentIntegrationsBundledSkills::data()).isOfferDismissed())
        << "continuing past the integrations dismisses the offer";

    // A new setup skips the step it was offered before…
    make();
    walkTo(Step::behavior);
    pressToLeave();
    // The second view starts from the same home, finds the stored dismissal and goes from the
    // preferences straight to the last step.
    EXPECT_EQ(view->step(), Step::tryIt);
    // …and "Back" still goes through it.
    back();
    // Skipping applies to the way forward. Going back passes each step in turn, so the
    // integrations stay reachable after they were dismissed.
    EXPECT_EQ(view->step(), Step::integrations);
    back();
    EXPECT_EQ(view->step(), Step::behavior);
    // Reading a large agent configuration takes long: never on the main thread.
    EXPECT_EQ(installersMadeOnTheMainThread, 0);
}

TEST_F(OnboardingViewTest, AnInstallerThatCannotBeBuiltNeverBlocks)
{
    // Has to be set before make(), so that the view meets the failure from its start.
    installerFails = true;
    make();
    walkTo(Step::behavior);
    pressToLeave();
    // With no installer there is no dismissal to read, so the step is shown as for a first setup,
    // and its button must still let the user on.
    EXPECT_EQ(view->step(), Step::integrations);
    pressToLeave();
    EXPECT_EQ(view->step(), Step::tryIt);
}

TEST_F(OnboardingViewTest, BackIsHeldWhileADictationRuns)
{
    make();
    walkTo(Step::microphone);
    // Setting the field alone changes nothing on screen; the publish() after it makes the view
    // read the phase again.
    dictation.currentPhase = DictationPhase::recording();
    dictation.publish();
    EXPECT_FALSE(view->backButton()->isEnabled());
    // The primary button is held as well, so neither direction can leave the page under a running
    // dictation.
    EXPECT_FALSE(primaryEnabled());
    dictation.currentPhase = DictationPhase::idle();
    dictation.publish();
    view->backButton()->click();
    EXPECT_EQ(view->step(), Step::welcome);
}

TEST_F(OnboardingViewTest, TryStepTellsRecognizedFromInserted)
{
    // Present before the try step is entered, so it becomes the text that later results are
    // compared with.
    dictation.lastText = QStringLiteral("earlier words");
    make();
    walkTo(Step::tryIt);
    const QString recognized = QStringLiteral("Dictation recognized. You can also copy it.");
    const QString inserted = QStringLiteral("Your words are here. You're ready to go.");

    // The transcription present on arrival is not a new dictation, nor is an empty one.
    dictation.publish();
    // An empty text must not replace the remembered one. If it did, "earlier words" coming back
    // below would look like a new dictation.
    dictation.lastText.clear();
    dictation.publish();
    EXPECT_FALSE(view->recognizedDuringTry());
    dictation.lastText = QStringLiteral("earlier words");
    dictation.publish();
    EXPECT_FALSE(view->recognizedDuringTry());

    // Recognized, but it went elsewhere: offer the copy.
    dictation.lastText = QStringLiteral("hello there");
    dictation.publish();
    EXPECT_TRUE(view->recognizedDuringTry());
    // The text is new but the field is still empty, so the page can say that it was recognized,
    // not that it was inserted.
    EXPECT_TRUE(shows(*view->page(), recognized));
    EXPECT_TRUE(button(*view->page(), QStringLiteral("Copy text")));
    EXPECT_FALSE(shows(*view->page(), inserted));

    // Once the field holds it, the success label replaces both.
    QTest::keyClicks(view->scratchpad(), QStringLiteral("so hello there it is"));
    EXPECT_TRUE(shows(*view->page(), inserted));
    EXPECT_FALSE(shows(*view->page(), recognized));
    EXPECT_FALSE(button(*view->page(), QStringLiteral("Copy text")));

    // While a dictation runs, the feedback shows instead.
    dictation.currentPhase = DictationPhase::recording();
    dictation.publish();
    // Hidden although the field still holds the words, since the running dictation takes
    // precedence over the last result.
    EXPECT_FALSE(shows(*view->page(), inserted));
}

// The try step's field is framed on the surface colour; its border takes
// the accent while the field has focus.
TEST_F(OnboardingViewTest, TheTryFieldIsFramedAndTintedWhileFocused)
{
    make();
    walkTo(Step::tryIt);
    // The frame has to be the direct parent of the field; a widget put between the two would make
    // this cast fail.
    auto *frame = qobject_cast<ScratchpadFrame *>(view->scratchpad()->parentWidget());
    ASSERT_NE(frame, nullptr);
    // The border is the accent at half opacity. QColor's comparison includes alpha, so the full
    // accent would not match.
    QColor focusedBorder = VelmoraBrand::accent();
    focusedBorder.setAlphaF(0.5);
    // A widget gets the focus only in an active window, and activation is up to the window system.
    // That is why the colour is waited for.
    view->window()->activateWindow();
    view->scratchpad()->setFocus();
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return frame->borderColour() == focusedBorder; }));
    view->scratchpad()->clearFocus();
    // The resting border depends on the frame's palette, so the expected colour is worked out
    // again on each try.
    EXPECT_TRUE(
        vrell::testing::waitWithin([&] { return frame->borderColour() == VelmoraBrand::border(frame->palette()); }));
}

// The primary action is the prominent button, filled in the brand's violet
// as the sign-in page's is and darker while pressed, on the first step and
// the last, in the light and the dark appearance; "Back" is not.
TEST_F(OnboardingViewTest, ThePrimaryActionIsTheBrandsProminentButton)
{
    for (const Appearance &appearance : appearances()) {
        SCOPED_TRACE(appearance.name);
        // Declared before make() so that the view is built under this palette, and kept alive
        // until the end of the loop's turn, after the last grab.
        const ScopedApplicationPalette palette(appearance.palette);
        make();
        // Welcome is left out, since it hides "Back", whose colour is compared here too.
        for (const Step step : {Step::microphone, Step::tryIt}) {
            SCOPED_TRACE(OnboardingView::headerTitle(step).toStdString());
            walkTo(step);
            // The fill is judged on an enabled button, so the step has to become passable first.
            ASSERT_TRUE(vrell::testing::waitWithin([this] { return primaryEnabled(); }, 20000));
            QPushButton &primary = *view->primaryButton();
            // The most frequent colour of the picture is taken as the fill, which leaves text and
            // edges out of account. name() compares red, green and blue without alpha.
            EXPECT_EQ(dominantColour(primary.grab().toImage()).name(), VelmoraBrand::accent().name());
            EXPECT_NE(dominantColour(view->backButton()->grab().toImage()).name(), VelmoraBrand::accent().name());
            // setDown() draws the pressed look without a click, so the primary action does not run
            // and the step stays. It is undone right after the picture is taken.
            primary.setDown(true);
            const QColor pressed = dominantColour(primary.grab().toImage());
            primary.setDown(false);
            EXPECT_LT(pressed.lightnessF(), VelmoraBrand::accent().lightnessF());
        }
    }
}

// At the window's default size the menu-bar guide's texts stand below its
// drawing, whatever width the page gives the card.
TEST_F(OnboardingViewTest, TheLastStepsGuideKeepsItsTextsOffItsDrawing)
{
    make();
    walkTo(Step::tryIt);
    auto *guide = view->page()->findChild<MenuBarGuide *>();
    ASSERT_NE(guide, nullptr);
    auto *drawing = guide->findChild<MenuBarIllustration *>();
    ASSERT_NE(drawing, nullptr);
    const QList<QLabel *> texts = guide->findChildren<QLabel *>();
    // findChildren() searches all levels, so a label added anywhere in the guide changes this
    // count and has to be placed by the rule below too.
    ASSERT_EQ(texts.size(), 2);
    // Each text whole, below the drawing, once the layouts have settled.
    const auto overlapping = [&] {
        QStringList found;
        // The drawing and the labels may have different parents, so both are mapped into the
        // guide's coordinates before they are compared.
        const QRect drawn(drawing->mapTo(guide, QPoint(0, 0)), drawing->size());
        for (const QLabel *text : texts) {
            const QRect placed(text->mapTo(guide, QPoint(0, 0)), text->size());
            // QRect::bottom() is the last row inside the rectangle: a drawing of height 100 at 0
            // ends at 99, so a label at 100 passes and one at 99 fails. The height test catches
            // wrapped text that is cut off, and a hidden guide fails every label, so the wait
            // cannot succeed before it is shown.
            if (!guide->isVisible() || placed.top() <= drawn.bottom()
                || placed.height() < text->heightForWidth(placed.width()))
                found.append(text->text());
        }
        return found;
    };
    // The labels still in the wrong place are listed by their text if the wait runs out.
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return overlapping().isEmpty(); }))
        << overlapping().join(QStringLiteral(" | ")).toStdString();
    // The room for the texts must not come from squeezing the drawing.
    EXPECT_EQ(drawing->height(), MenuBarIllustration::illustrationHeight);
}

// The page column is as wide as it may be, whatever the window's width.
TEST_F(OnboardingViewTest, ThePageColumnTakesItsWholeWidth)
{
    make();
    for (const int width : {OnboardingView::idealSize.width(), 729, 1100}) {
        SCOPED_TRACE(width);
        view->resize(width, OnboardingView::idealSize.height());
        // The column is the page's parent. It is fetched for each width and waited for, because a
        // resize reaches the layouts through events.
        QWidget *column = view->page()->parentWidget();
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return column->width() == OnboardingView::pageWidth; }))
            << column->width();
        // The left edge stays at 24 for all three widths while the column keeps its width, so a
        // wider window adds its extra space on the right.
        EXPECT_EQ(column->mapTo(view.get(), QPoint(0, 0)).x(), 24);
    }
}

TEST(OnboardingInsertedDictation, NeedsANewNonEmptyTextFoundInTheField)
{
    // The arguments are whether something new was recognized, its text, and the field's content.
    EXPECT_TRUE(OnboardingView::insertedDictation(true, QStringLiteral("hi"), QStringLiteral("oh hi")));
    EXPECT_FALSE(OnboardingView::insertedDictation(false, QStringLiteral("hi"), QStringLiteral("oh hi")));
    // Needs a check of its own, since every string contains the empty one and a plain search would
    // call this inserted.
    EXPECT_FALSE(OnboardingView::insertedDictation(true, QString(), QStringLiteral("oh hi")));
    EXPECT_FALSE(OnboardingView::insertedDictation(true, QStringLiteral("hi"), QStringLiteral("oh")));
}

TEST_F(OnboardingViewTest, TheQuorinCardOffersTheInstallerOrOpensQuorinDesk)
{
    make();
    walkTo(Step::behavior);
    auto *toggle = view->page()->findChild<QCheckBox *>(QStringLiteral("quorinSetupSelected"));
    // The installer view is created on demand, not merely hidden, so the search finds no such
    // child at first.
    EXPECT_FALSE(view->page()->findChild<QuorinDeskInstallerView *>()) << "nothing until the toggle is on";
    EXPECT_FALSE(shows(*view->page(), OnboardingView::quorinSetupNote));

    toggle->click();
    EXPECT_TRUE(settings.quorinSetupSelected());
    EXPECT_TRUE(shows(*view->page(), OnboardingView::quorinSetupNote));
    EXPECT_TRUE(view->page()->findChild<QuorinDeskInstallerView *>()) << "not installed: the installer offer";
    EXPECT_FALSE(button(*view->page(), QStringLiteral("Open quorinDesk")));

    // Installed: the card opens its settings; a failure says where to connect later.
    quorinInstalled = true;
    // The changed installation is not announced, so the toggle is switched off and on again to
    // have the card look anew. Two clicks leave it selected.
    toggle->click();
    toggle->click();
    EXPECT_FALSE(view->page()->findChild<QuorinDeskInstallerView *>());
    // Makes the attempt to open the link fail. The link is recorded all the same, which the check
    // on openedURLs relies on.
    opens = false;
    button(*view->page(), QStringLiteral("Open quorinDesk"))->click();
    EXPECT_EQ(openedURLs, QList<QUrl>{QUrl(QStringLiteral("quorin-desk://settings"))});
    EXPECT_EQ(view->quorinOpenError(), OnboardingView::quorinOpenFailure);
    EXPECT_TRUE(shows(*view->page(), OnboardingView::quorinOpenFailure));
    EXPECT_FALSE(OnboardingView::quorinOpenFailure.contains(QStringLiteral("Vocabulary")));
    EXPECT_TRUE(settings.quorinSetupSelected()) << "the toggle stays on";
    opens = true;
    // The button is looked up again rather than kept from the first click, as the card's content
    // may have changed with the error. A successful attempt clears the old message.
    button(*view->page(), QStringLiteral("Open quorinDesk"))->click();
    EXPECT_FALSE(view->quorinOpenError());
}

TEST_F(OnboardingViewTest, PreferencesFollowTheRecognitionModeAndTheHost)
{
    // Live typing is stored as on, yet the multilingual mode does not offer it: the page has to
    // show the choice in effect, not the stored one.
    settings.setRecognitionMode(RecognitionMode::Multilingual);
    settings.setLiveTyping(true);
    make();
    walkTo(Step::behavior);
    auto *finished = view->page()->findChild<QPushButton *>(QStringLiteral("insertWhenFinished"));
    auto *live = view->page()->findChild<QPushButton *>(QStringLiteral("typeAsISpeak"));
    EXPECT_TRUE(finished->isChecked());
    EXPECT_FALSE(live->isChecked());
    EXPECT_FALSE(live->isEnabled());
    // Each choice shows its radio glyph: the chosen ring or the open circle.
    const auto showsRadio = [](QPushButton *choice, bool chosen) {
        auto *ring = choice->findChild<QWidget *>(QStringLiteral("radioChosen"));
        auto *circle = choice->findChild<QWidget *>(QStringLiteral("radioOpen"));
        return ring && circle && ring->isVisibleTo(choice) == chosen && circle->isVisibleTo(choice) == !chosen;
    };
    EXPECT_TRUE(showsRadio(finished, true));
    EXPECT_TRUE(showsRadio(live, false));
    EXPECT_FALSE(view->page()->findChild<QCheckBox *>(QStringLiteral("meetingNotesEnabled")))
        << "no meeting card without a host callback";

    // The open page follows the setting by itself. Live typing comes back checked without being
    // set again, so the multilingual mode had left the stored preference alone.
    settings.setRecognitionMode(RecognitionMode::Fast);
    EXPECT_TRUE(live->isChecked());
    EXPECT_TRUE(live->isEnabled());
    EXPECT_TRUE(showsRadio(live, true));
    EXPECT_TRUE(showsRadio(finished, false));
    finished->click();
    EXPECT_FALSE(settings.liveTyping());

    // With a host, the meeting choice goes to the host, which stores it (or not).
    QList<bool> asked;
    // Set before the second make(), since the first view, built without a callback, has no meeting
    // card. The callback notes the request and stores nothing, like a host that refuses.
    meetingChange = [&asked](bool on) { asked.append(on); };
    make();
    walkTo(Step::behavior);
    auto *meetings = view->page()->findChild<QCheckBox *>(QStringLiteral("meetingNotesEnabled"));
    ASSERT_TRUE(meetings);
    // The click ticks the box at first, as with any QCheckBox. As the host stored nothing, the box
    // has to go back to the stored false.
    meetings->click();
    EXPECT_EQ(asked, QList<bool>{true});
    EXPECT_FALSE(settings.meetingNotesEnabled());
    EXPECT_FALSE(meetings->isChecked()) << "the box reads the stored value";
}

} // namespace
