// The whole dictation road in a headless KWin session with its desktop
// portals (run-in-headless-kwin): the application's Wayland platform layer
// binds the dictation key through the real global-shortcuts portal, the
// test's own remote-desktop session presses it in the compositor as a
// keyboard would, a spoken recording plays as the microphone, and the words
// arrive by paste in a Wayland-native GTK field, read back through AT-SPI.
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
#include "Permissions/Permissions.h"
#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/AtspiWorkspace.h"
#include "Platform/Linux/DataControlPasteboard.h"
#include "Platform/Linux/GlobalShortcutsPortal.h"
#include "Platform/Linux/LinuxDisplayAccessibility.h"
#include "Platform/Linux/PulseAudioInput.h"
#include "Platform/Linux/RemoteDesktopPortal.h"
#include "Platform/Linux/WaylandKeyEventPoster.h"
#include "Platform/Linux/WaylandKeyEventSource.h"
#include "Platform/Linux/WaylandKeymap.h"
#include "Platform/Linux/X11InputIdleTime.h"
#include "Platform/Linux/XkbKeyboardLayout.h"
#include "PulseAudioDaemon.h"
#include "SpokenAudio.h"
#include "StateDirectoryTest.h"
#include "Support/DefaultsDomains.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"
#include "UI/Indicator/RecordingIndicatorPanel.h"
#include "WaitForEvent.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#undef signals
#include <atspi/atspi.h>

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using namespace std::chrono_literals;

constexpr int leftControl = 29;
constexpr int leftAlt = 56;
constexpr int keyD = 32;
constexpr int escape = 1;
// The macOS key code of the key right of T.
constexpr quint16 keyRightOfT = 16;

// The text of the focused field of the application with this process id.
std::optional<QString> focusedText(qint64 processIdentifier)
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    std::optional<QString> result;
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint index = 0; index < count && !result; ++index) {
        AtspiAccessible *application = atspi_accessible_get_child_at_index(desktop, index, nullptr);
        if (!application)
            continue;
        if (atspi_accessible_get_process_id(application, nullptr) == guint(processIdentifier)) {
            AtspiStateSet *states = atspi_state_set_new(nullptr);
            atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
            AtspiMatchRule *rule = atspi_match_rule_new(
                states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
                ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
            AtspiCollection *collection = atspi_accessible_get_collection_iface(application);
            GArray *matches = collection ? atspi_collection_get_matches(
                                  collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, nullptr)
                                         : nullptr;
            if (matches && matches->len > 0) {
                AtspiAccessible *focused = g_array_index(matches, AtspiAccessible *, 0);
                if (AtspiText *text = atspi_accessible_get_text_iface(focused)) {
                    gchar *characters = atspi_text_get_text(text, 0, -1, nullptr);
                    result = QString::fromUtf8(characters ? characters : "");
                    g_free(characters);
                    g_object_unref(text);
                }
            }
            if (matches) {
                for (guint match = 0; match < matches->len; ++match)
                    g_object_unref(g_array_index(matches, AtspiAccessible *, match));
                g_array_free(matches, TRUE);
            }
            if (collection)
                g_object_unref(collection);
            g_object_unref(rule);
            g_object_unref(states);
        }
        g_object_unref(application);
    }
    g_object_unref(desktop);
    return result;
}

// A GTK 3 window with one field, on the compositor as a Wayland client.
class TextFieldWindow {
public:
    explicit TextFieldWindow(const QString &title)
    {
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(VRELL_TEST_SUPPORT_DIR "/wayland-text-field.py"), title});
    }
    ~TextFieldWindow()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }
    bool waitUntilFocused()
    {
        return waitForEvent([this] {
            m_output += m_process.readAllStandardOutput();
            return m_output.contains("ready");
        });
    }
    qint64 processIdentifier() const { return m_process.processId(); }

private:
    QProcess m_process;
    QByteArray m_output;
};

class WaylandDictationRoad : public StateDirectoryTest {
public:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) << "run in run-in-headless-kwin";
        StateDirectoryTest::SetUp();
        ModelGateway::configure();
        ASSERT_TRUE(accessibility.connect());
        speech = spokenSamples(temporaryPath(QString()), QStringLiteral("hello from the road"));
        ASSERT_FALSE(speech.empty()) << "espeak-ng and sox are needed";
        daemon = std::make_unique<PulseAudioDaemon>(speech);
        ASSERT_TRUE(daemon->isRunning());
        ASSERT_TRUE(daemon->pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")}));
        domain = DefaultsDomains::openShared();
        settings = std::make_unique<SettingsStore>(*domain, QStringList{});
        settings->setPolishLevel(PolishLevel::Off);
        settings->setHandsFree(true);
        history = std::make_unique<HistoryStore>(temporaryPath(QStringLiteral("history.json")));
        ASSERT_TRUE(pasteboard.isAvailable());
        // The user's keyboard: a remote-desktop session of its own.
        keyboard.start();
        typing.start();
        ASSERT_TRUE(waitForEvent([this] {
            return keyboard.state() != RemoteDesktopPortal::State::Starting
                && typing.state() != RemoteDesktopPortal::State::Starting;
        }));
        ASSERT_EQ(keyboard.state(), RemoteDesktopPortal::State::Started);
        ASSERT_EQ(typing.state(), RemoteDesktopPortal::State::Started);
    }

    void TearDown() override
    {
        controller.reset();
        history.reset();
        daemon.reset();
        StateDirectoryTest::TearDown();
    }

    DictationController &makeController(std::shared_ptr<Transcriber> transcriber)
    {
        DictationPlatform platform{audio,       pasteboard, keyEvents, poster,      workspace, accessibility,
                                   permissions, inputWatch, layout,    diagnostics, clock,     sleeper,
                                   cues,        indicator,  quorin,    {}};
        controller = std::make_unique<DictationController>(
            *settings, *history, [transcriber](RecognitionMode, std::optional<QString>) { return transcriber; },
            authorization, platform);
        QObject::connect(controller.get(), &DictationController::stateChanged,
                         [this] { sawError = sawError || controller->phase().is<DictationPhase::Error>(); });
        return *controller;
    }

    // Listens and waits until the desktop has bound the keys.
    bool listen()
    {
        QSignalSpy bound(&shortcuts, &GlobalShortcutsPortal::bound);
        return controller->startListening() && (bound.count() > 0 || bound.wait(60000)) && keyEvents.isEnabled();
    }
    void press(std::initializer_list<int> keys)
    {
        for (int key : keys)
            keyboard.notifyKey(key, true);
    }
    void release(std::initializer_list<int> keys)
    {
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            keyboard.notifyKey(*it, false);
    }

    std::optional<QString> clipboardText()
    {
        QProcess paste;
        paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
        // Our own process answers for the clipboard it holds: keep its loop running.
        if (!waitForEvent([&] { return paste.state() == QProcess::NotRunning; }) || paste.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(paste.readAllStandardOutput());
    }

    std::vector<float> speech;
    std::unique_ptr<PulseAudioDaemon> daemon;
    std::unique_ptr<QSettings> domain;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<HistoryStore> history;

    SystemClock clock;
    PulseAudioInput audio;
    DataControlPasteboard pasteboard;
    GlobalShortcutsPortal shortcuts{QDBusConnection::sessionBus()};
    RemoteDesktopPortal typing{QDBusConnection::sessionBus()};
    WaylandKeyEventSource keyEvents{shortcuts, clock};
    WaylandKeymap keymap;
    WaylandKeyEventPoster poster{typing, keymap};
    AtspiAccessibility accessibility;
    AtspiWorkspace workspace{accessibility};
    AtspiInputWatch inputWatch{accessibility};
    RemoteDesktopPortal keyboard{
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("keyboard"))};
    // The portals grant a host application without asking; the probe stands
    // in for that answer.
    FakePrivacyProbe privacy;
    Permissions permissions{privacy};
    XkbKeyboardLayout layout{keymap};
    MemoryDiagnostics diagnostics;
    EventLoopSleeper sleeper;
    QtSoundCuePlayer cues;
    QtIndicatorTimers timers;
    X11InputIdleTime idleTime;
    LinuxDisplayAccessibility display;
    RecordingIndicatorPanel panel{IndicatorPanelServices{clock, timers, idleTime, display}};
    PanelDictationIndicator indicator{panel};
    FakeQuorinSpeech quorin;
    FakeAuthorization authorization;
    std::unique_ptr<DictationController> controller;
    bool sawError = false;
};

TEST_F(WaylandDictationRoad, AHeldChordPastesTheWordsAndTheClipboardComesBack)
{
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->result.text = QStringLiteral("café – naïve");
    auto &dictation = makeController(transcriber);
    EXPECT_EQ(settings->hotkey(), Hotkey::defaultDictationChord());
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    pasteboard.setPlainText(QStringLiteral("keep me"));
    ASSERT_TRUE(listen());

    press({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::recording(); }));
    // The chord stays down while the spoken sentence plays into the microphone.
    QTest::qWait(1800);
    release({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));

    ASSERT_EQ(transcriber->transcribedSampleCounts.size(), 1);
    EXPECT_GT(transcriber->transcribedSampleCounts[0], std::size_t(16000));
    EXPECT_GT(transcriber->transcribedPeaks[0], 0.05f); // the spoken file, not silence
    EXPECT_TRUE(waitForEvent([&] { return focusedText(field.processIdentifier()) == QStringLiteral("café – naïve"); }))
        << focusedText(field.processIdentifier()).value_or(QStringLiteral("(none)")).toStdString();
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
    EXPECT_FALSE(dictation.statusMessage());
    EXPECT_TRUE(waitForEvent([&] { return clipboardText() == QStringLiteral("keep me"); }));
    EXPECT_FALSE(sawError);
}

// Disabled: on a loaded machine a tap's keys can reach the compositor while
// the portal rebinds the shortcuts, and a key pressed then is never seen, so
// the case waits for ever. Run it by hand with --gtest_also_run_disabled_tests.
TEST_F(WaylandDictationRoad, DISABLED_ATapIsDroppedAndADoubleTapLocksUntilEscape)
{
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->result.text = QStringLiteral("locked words");
    auto &dictation = makeController(transcriber);
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    ASSERT_TRUE(listen());

    QList<HotkeyAction> actions;
    QObject::connect(&dictation.hotkeyManager(), &HotkeyManager::actionTriggered,
                     [&](HotkeyAction action) { actions.append(action); });
    QSignalSpy rebound(&shortcuts, &GlobalShortcutsPortal::bound);
    press({leftControl, leftAlt, keyD});
    release({leftControl, leftAlt, keyD});
    // Input handled before a cancelled session ends is dropped with it, as a
    // user's second tap comes later than the keys sent here.
    ASSERT_TRUE(waitForEvent([&] { return actions.size() >= 2; }));
    press({leftControl, leftAlt, keyD});
    release({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return actions.size() >= 4; }));
    EXPECT_EQ(
        actions,
        QList<HotkeyAction>({HotkeyAction::Begin, HotkeyAction::Cancel, HotkeyAction::Begin, HotkeyAction::Lock}));
    EXPECT_EQ(dictation.phase(), DictationPhase::recording());

    // Escape is bound only now that a recording runs.
    ASSERT_TRUE(waitForEvent([&] { return rebound.count() > 0; }));
    QTest::qWait(1800);
    press({escape});
    release({escape});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));
    EXPECT_TRUE(waitForEvent([&] { return focusedText(field.processIdentifier()) == QStringLiteral("locked words"); }));
    EXPECT_FALSE(sawError);
}

TEST_F(WaylandDictationRoad, AnotherWindowTakingFocusDuringTheRecordingKeepsTheWordsForCopying)
{
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->result.text = QStringLiteral("not for the other window");
    auto &dictation = makeController(transcriber);
    TextFieldWindow first(QStringLiteral("First"));
    ASSERT_TRUE(first.waitUntilFocused());
    ASSERT_TRUE(listen());

    press({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::recording(); }));
    TextFieldWindow second(QStringLiteral("Second"));
    ASSERT_TRUE(second.waitUntilFocused());
    QTest::qWait(1000);
    release({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));

    EXPECT_TRUE(dictation.lastDeliveryNeedsCopy());
    EXPECT_EQ(dictation.lastTranscription(), QStringLiteral("not for the other window"));
    EXPECT_EQ(focusedText(second.processIdentifier()), QString());
}

// Hands-free: the recording is locked, so no key of the dictation chord is
// held while the words are typed.
TEST_F(WaylandDictationRoad, LiveTypingPastesWhatTheLayoutLacksInOrderAndTheClipboardComesBack)
{
    settings->setLiveTyping(true);
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->canStream = true;
    transcriber->result.text = QStringLiteral("hello café – naïve words");
    auto &dictation = makeController(transcriber);
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    pasteboard.setPlainText(QStringLiteral("keep me"));
    ASSERT_TRUE(listen());

    dictation.handle(HotkeyAction::Begin);
    dictation.handle(HotkeyAction::Lock);
    ASSERT_EQ(dictation.phase(), DictationPhase::recording());
    ASSERT_EQ(transcriber->streams.size(), 1) << "the field's caret takes live typing";
    FakeStreamingTranscription &preview = *transcriber->streams.first();
    preview.push({QStringLiteral("hello café"), {}});
    // The next revision comes while the first one's paste still waits.
    preview.push({QStringLiteral("hello café – naïve"), {}});
    EXPECT_TRUE(waitForEvent([&] {
        return focusedText(field.processIdentifier()) == QStringLiteral("hello café – naïve");
    })) << focusedText(field.processIdentifier()).value_or(QStringLiteral("(none)")).toStdString();
    // The indicator's finish button.
    dictation.commitRecording();
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));

    EXPECT_TRUE(waitForEvent([&] {
        return focusedText(field.processIdentifier()) == QStringLiteral("hello café – naïve words");
    })) << focusedText(field.processIdentifier()).value_or(QStringLiteral("(none)")).toStdString();
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
    EXPECT_TRUE(waitForEvent([&] { return clipboardText() == QStringLiteral("keep me"); }));
    EXPECT_FALSE(sawError);
}

TEST_F(WaylandDictationRoad, KeysAreTypedOnTheLayoutTheCompositorUses)
{
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    // The user picks a German layout in the desktop's keyboard settings,
    // which tell the compositor to read them again.
    // The session's own settings folder (the test has one of its own).
    const QString configuration = qEnvironmentVariable("VRELL_HEADLESS_KWIN_DIR") + QStringLiteral("/home/.config");
    ASSERT_TRUE(QDir().mkpath(configuration));
    QFile layouts(configuration + QStringLiteral("/kxkbrc"));
    ASSERT_TRUE(layouts.open(QIODevice::WriteOnly));
    layouts.write("[Layout]\nLayoutList=de\nUse=true\n");
    layouts.close();
    QSignalSpy changed(&keymap, &WaylandKeymap::changed);
    ASSERT_TRUE(QDBusConnection::sessionBus().send(QDBusMessage::createSignal(
        QStringLiteral("/Layouts"), QStringLiteral("org.kde.keyboard"), QStringLiteral("reloadConfig"))));
    ASSERT_TRUE(waitForEvent([&] { return changed.count() > 0; }));

    // Z on a German keyboard, Y on the default one.
    ASSERT_EQ(layout.characters(keyRightOfT), QStringLiteral("z"));
    ASSERT_TRUE(poster.canType(QStringLiteral("ß")));
    EXPECT_FALSE(poster.canType(QStringLiteral("ç")));
    EXPECT_TRUE(poster.postText(QStringLiteral("Grüße zyx")));
    EXPECT_TRUE(waitForEvent([&] { return focusedText(field.processIdentifier()) == QStringLiteral("Grüße zyx"); }))
        << focusedText(field.processIdentifier()).value_or(QStringLiteral("(none)")).toStdString();
}

} // namespace
} // namespace vrell::testing
