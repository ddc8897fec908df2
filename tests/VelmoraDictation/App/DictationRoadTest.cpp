// The whole dictation road on a private X11 display and sound server: a
// spoken recording plays as the microphone, a held hotkey (sent by xdotool)
// records it with the real recorder, and the words arrive by paste in a text
// field of a real window.
#include "App/DictationController.h"
#include "App/PanelDictationIndicator.h"
#include "App/Sleeper.h"
#include "App/SoundCuePlayer.h"
#include "Clock.h"
#include "FakeDesktop.h"
#include "FakeDictationServices.h"
#include "FakePrivacyProbe.h"
#include "FakeTranscriber.h"
#include "ModelGateway.h"
#include "ModelRepositories.h"
#include "ParakeetTranscriber.h"
#include "Permissions/Permissions.h"
#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/ClipboardPasteboard.h"
#include "Platform/Linux/LinuxDisplayAccessibility.h"
#include "Platform/Linux/PulseAudioInput.h"
#include "Platform/Linux/PulseSoundOutput.h"
#include "Platform/Linux/X11InputIdleTime.h"
#include "Platform/Linux/X11InputWatch.h"
#include "Platform/Linux/X11KeyEventPoster.h"
#include "Platform/Linux/X11KeyEventSource.h"
#include "Platform/Linux/X11Workspace.h"
#include "Platform/Linux/XkbKeyboardLayout.h"
#include "Platform/SyntheticEventLedger.h"
#include "PulseAudioDaemon.h"
#include "RunBlocking.h"
#include "SpokenAudio.h"
#include "StateDirectoryTest.h"
#include "Support/DefaultsDomains.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"
#include "TinyModels.h"
#include "UI/Indicator/RecordingIndicatorPanel.h"
#include "UI/Settings/ScratchpadTextEditor.h"
#include "UI/Windows/MainMenu.h"
#include "UI/Windows/WorkspaceWindow.h"
#include "WaitForEvent.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using namespace std::chrono_literals;

// True only when the tool ran and exited with 0. The call blocks without running this process's
// event loop, so the keys it sends are handled in the waits that follow.
bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Joins a DictationController to the real X11, sound and clipboard parts; sign-in, the privacy
// probe, the speech host and diagnostics are fakes. A test calls makeController(), focuses a
// window, then calls dictateIntoTheField(), because the words go to whatever has the focus when
// the session delivers them.
class DictationRoad : public StateDirectoryTest {
public:
    void SetUp() override
    {
        StateDirectoryTest::SetUp();
        ModelGateway::configure();
        // Comes back empty when the sentence could not be produced, and the test then stops before
        // a sound server is started.
        speech = spokenSamples(temporaryPath(QString()), QStringLiteral("hello from the road"));
        ASSERT_FALSE(speech.empty()) << "espeak-ng and sox are needed";
        daemon = std::make_unique<PulseAudioDaemon>(speech);
        ASSERT_TRUE(daemon->isRunning());
        // Makes the source that plays the sentence the default one, so the recorder hears it as
        // the microphone.
        ASSERT_TRUE(daemon->pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")}));
        domain = DefaultsDomains::openShared();
        settings = std::make_unique<SettingsStore>(*domain, QStringList{});
        // With polishing off, the delivered text can be compared word for word with what the
        // transcriber returned.
        settings->setPolishLevel(PolishLevel::Off);
        history = std::make_unique<HistoryStore>(temporaryPath(QStringLiteral("history.json")));
    }

    void TearDown() override
    {
        // The controller goes first because it uses the settings, the history and the sound
        // server. The history follows before the base class takes down the state directory that
        // its file lives in.
        controller.reset();
        history.reset();
        daemon.reset();
        StateDirectoryTest::TearDown();
    }

    DictationController &makeController(std::shared_ptr<Transcriber> transcriber)
    {
        // The entries are matched by position, so their order must follow the fields of
        // DictationPlatform.
        DictationPlatform platform{audio,       pasteboard, keyEvents, poster,      workspace, accessibility,
                                   permissions, inputWatch, layout,    diagnostics, clock,     sleeper,
                                   cues,        indicator,  quorin,    {}};
        // The factory ignores the mode and the language and hands out the same transcriber each
        // time, so a test can ask its own copy of the pointer what was recorded.
        controller = std::make_unique<DictationController>(
            *settings, *history, [transcriber](RecognitionMode, std::optional<QString>) { return transcriber; },
            authorization, platform);
        // Remembers an error phase even when the session has moved on to idle, where looking at
        // the phase afterwards would miss it. The connection ends with the controller.
        QObject::connect(controller.get(), &DictationController::stateChanged,
                         [this] { sawError = sawError || controller->phase().is<DictationPhase::Error>(); });
        return *controller;
    }

    // Holds the dictation key for a while and waits for the session to end.
    void dictateIntoTheField()
    {
        auto &dictation = *controller;
        ASSERT_TRUE(dictation.startListening());
        // Pressed without a release, so the key stays held. Tests using this helper rely on Alt
        // being the dictation key without setting it.
        ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("alt")}));
        // The hold below is counted from the moment recording starts, so a slow start does not
        // shorten the recorded sentence.
        ASSERT_TRUE(
            vrell::testing::waitWithin([&] { return dictation.phase() == DictationPhase::recording(); }, 10000));
        // The key stays down while the spoken sentence plays into the microphone.
        QTest::qWait(1800);
        ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("alt")}));
        // Idle marks the end of the session, not the arrival of the text: the field handles the
        // paste in its own time, so callers wait for it separately.
        ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));
    }

    std::vector<float> speech;
    std::unique_ptr<PulseAudioDaemon> daemon;
    std::unique_ptr<QSettings> domain;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<HistoryStore> history;

    SystemClock clock;
    // Shared by the key source, the poster and the input watch, so that keys the poster sends are
    // recognised as our own and not as the user's. It must stay declared above them, since they
    // take it when built.
    SyntheticEventLedger ledger;
    PulseAudioInput audio;
    // Needs the application object to exist before the fixture is built.
    ClipboardPasteboard pasteboard{*QGuiApplication::clipboard()};
    X11KeyEventSource keyEvents{ledger, clock};
    X11KeyEventPoster poster{ledger, clock};
    X11Workspace workspace;
    AtspiAccessibility accessibility;
    // Xvfb has no accessibility bus; the probe stands in for a trusted session.
    FakePrivacyProbe privacy;
    Permissions permissions{privacy};
    X11InputWatch inputWatch{ledger, clock, workspace};
    XkbKeyboardLayout layout;
    MemoryDiagnostics diagnostics;
    EventLoopSleeper sleeper;
    ResourceSoundCuePlayer cues{std::make_unique<PulseSoundOutput>()};
    QtIndicatorTimers timers;
    X11InputIdleTime idleTime;
    LinuxDisplayAccessibility display;
    // Built from the clock, timers, idle time and display above. Members are made in the order of
    // declaration and destroyed in reverse, so these must stay ahead of the panel, and the panel
    // ahead of the indicator.
    RecordingIndicatorPanel panel{IndicatorPanelServices{clock, timers, idleTime, display}};
    PanelDictationIndicator indicator{panel};
    FakeQuorinSpeech quorin;
    FakeAuthorization authorization;
    std::unique_ptr<DictationController> controller;
    bool sawError = false;

    // The application that had focus: a window with one text field.
    QWidget target;
    // Null until showTarget() runs; the target window then owns it through its layout.
    QLineEdit *field = nullptr;

    // Meant for one call per test, as a widget takes only one layout.
    bool showTarget()
    {
        auto *column = new QVBoxLayout(&target);
        field = new QLineEdit;
        column->addWidget(field);
        target.resize(400, 80);
        return showFocused(target, *field);
    }

    // A window of our own: its menu bar over a scratchpad.
    struct OwnWindow {
        // The member initialisers have already run here, so the bar and the scratchpad exist. The
        // window is declared first because the menu is made with its address.
        OwnWindow()
        {
            window.setMenuBar(bar);
            window.setPage(scratchpad);
        }

        WorkspaceWindow window;
        // No rows and an action that does nothing: the tests need only a bar that can take the
        // focus.
        QMenuBar *bar = MainMenu::make(
            &window, [] { return QList<StatusMenu::Row>{}; }, [](StatusMenu::Action) {});
        ScratchpadTextEditor *scratchpad = new ScratchpadTextEditor;
    };

    // Waits for the window to be active and then for the widget to have the focus, because keys
    // sent earlier would go elsewhere. False if either does not happen in time.
    static bool showFocused(QWidget &window, QWidget &focused)
    {
        window.show();
        window.activateWindow();
        focused.setFocus();
        return QTest::qWaitForWindowActive(&window, vrell::testing::scaledMilliseconds(5000))
            && vrell::testing::waitWithin([&] { return focused.hasFocus(); });
    }
};

TEST_F(DictationRoad, AHeldHotkeyPastesTheWordsIntoTheFocusedField)
{
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->result.text = QStringLiteral("hello from the road");
    auto &dictation = makeController(transcriber);
    ASSERT_TRUE(showTarget());
    // The words travel through the clipboard, so this text is put there first to see that the
    // user's own content comes back.
    QGuiApplication::clipboard()->setText(QStringLiteral("keep me"));

    dictateIntoTheField();

    ASSERT_EQ(transcriber->transcribedSampleCounts.size(), 1);
    // More than 16000 samples shows that a real stretch of sound was recorded, and the peak below
    // that it was not silent. The fake returns its fixed text either way, so the text alone would
    // prove neither.
    EXPECT_GT(transcriber->transcribedSampleCounts[0], std::size_t(16000));
    EXPECT_GT(transcriber->transcribedPeaks[0], 0.05f); // the spoken file, not silence
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return field->text() == QStringLiteral("hello from the road"); }));
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
    EXPECT_FALSE(dictation.statusMessage());
    ASSERT_EQ(history->entries().size(), 1);
    EXPECT_EQ(history->entries()[0].text, QStringLiteral("hello from the road"));
    // The old content returns only after the paste, so it is waited for rather than read at once.
    EXPECT_TRUE(
        vrell::testing::waitWithin([] { return QGuiApplication::clipboard()->text() == QStringLiteral("keep me"); }));
    EXPECT_FALSE(sawError);
}

// Our own window has a menu bar, which Qt focuses when Alt is pressed and
// released alone: the dictation key's release must leave the focus in the
// field, so the words arrive there and not at the menu bar.
TEST_F(DictationRoad, TheDictationKeyLeavesOurMenuBarAloneSoTheWordsReachOurField)
{
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->result.text = QStringLiteral("hello from the road");
    makeController(transcriber);
    OwnWindow own;
    ASSERT_TRUE(showFocused(own.window, *own.scratchpad));

    dictateIntoTheField();

    EXPECT_TRUE(vrell::testing::waitWithin(
        [&] { return own.scratchpad->toPlainText() == QStringLiteral("hello from the road"); }));
    // Checked after the words have arrived, when the key's release has long been handled and would
    // have moved the focus.
    EXPECT_FALSE(own.bar->hasFocus());
    EXPECT_TRUE(own.scratchpad->hasFocus());
    EXPECT_FALSE(sawError);
}

// While Alt is not the dictation key, a lone Alt still moves to the menu bar.
TEST_F(DictationRoad, ALoneAltStillReachesOurMenuBarWhenAnotherKeyDictates)
{
    auto &dictation = makeController(std::make_shared<FakeTranscriber>());
    // Moves dictation from Alt to the right Control key before listening starts, so Alt has no
    // dictation role in this test.
    dictation.updateHotkey(Hotkey{KeyCode::RightControl, 0, true});
    ASSERT_TRUE(dictation.startListening());
    OwnWindow own;
    ASSERT_TRUE(showFocused(own.window, *own.scratchpad));

    // Presses and releases in one go, which is the lone Alt that a Qt menu bar answers by taking
    // the focus.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt")}));

    EXPECT_TRUE(vrell::testing::waitWithin([&] { return own.bar->hasFocus(); }, 10000));
}

TEST_F(DictationRoad, TheParakeetEngineOnATinyModelCompletesTheRoad)
{
    const QString folder = temporaryPath(QStringLiteral("parakeet"));
    // The model must lie under the file name the engine looks for in its folder, so the name comes
    // from the shared constant.
    TinyModels::place(QDir(folder).filePath(QString::fromUtf8(ModelRepositories::parakeetModelFile)),
                      TinyModels::wordyParakeet());
    auto engine = std::make_shared<ParakeetTranscriber>(folder, false);
    // Prepared before the controller is built, so the first key press finds a ready engine instead
    // of a warm-up hint.
    runBlocking(engine->prepare({}));
    ASSERT_TRUE(engine->state().isReady());
    auto &dictation = makeController(engine);
    ASSERT_TRUE(showTarget());

    dictateIntoTheField();

    EXPECT_FALSE(sawError);
    EXPECT_FALSE(dictation.statusMessage()) << dictation.statusMessage().value_or(QString()).toStdString();
    // The tiny model's words are not fixed here, so the field is compared with the controller's
    // own transcription. This check comes first because an empty field would equal an empty
    // transcription.
    ASSERT_FALSE(dictation.lastTranscription().isEmpty());
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return field->text() == dictation.lastTranscription(); }));
}

} // namespace
} // namespace vrell::testing
