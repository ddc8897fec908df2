#pragma once

// The dictation road in a headless KWin session with its desktop portals
// (run-in-headless-kwin): the application's Wayland platform layer over the
// real portals, a remote-desktop session of the test's own as the user's
// keyboard, a private sound server whose microphone speaks, and GTK 3
// windows on the compositor as the applications dictated into.
#include "App/DictationController.h"
#include "App/PanelDictationIndicator.h"
#include "App/Sleeper.h"
#include "App/SoundCuePlayer.h"
#include "Clock.h"
#include "FakeDesktop.h"
#include "FakeDictationServices.h"
#include "FakePrivacyProbe.h"
#include "FakeTranscriber.h"
#include "Permissions/Permissions.h"
#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/AtspiWorkspace.h"
#include "Platform/Linux/DataControlPasteboard.h"
#include "Platform/Linux/GlobalShortcutsPortal.h"
#include "Platform/Linux/KdeActiveLayout.h"
#include "Platform/Linux/LinuxDisplayAccessibility.h"
#include "Platform/Linux/PulseAudioInput.h"
#include "Platform/Linux/PulseSoundOutput.h"
#include "Platform/Linux/RemoteDesktopPortal.h"
#include "Platform/Linux/UserChordSession.h"
#include "Platform/Linux/WaylandInputWatch.h"
#include "Platform/Linux/WaylandKeyEventPoster.h"
#include "Platform/Linux/WaylandKeyEventSource.h"
#include "Platform/Linux/WaylandKeymap.h"
#include "Platform/Linux/WaylandWorkspace.h"
#include "Platform/Linux/X11InputIdleTime.h"
#include "Platform/Linux/XkbKeyboardLayout.h"
#include "PulseAudioDaemon.h"
#include "StateDirectoryTest.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"
#include "UI/Indicator/RecordingIndicatorPanel.h"

#include <QDBusConnection>
#include <QProcess>
#include <QSettings>
#include <QStringList>

#include <chrono>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace vrell::testing {

// Evdev codes of the keys the cases press.
inline constexpr int leftControl = 29;
inline constexpr int leftAlt = 56;
inline constexpr int keyD = 32;
inline constexpr int escape = 1;
// A key the fields type.
inline constexpr int keyA = 30;

// How long a real engine's final pass over a dictation of a few words takes:
// on X11 the same build puts its words in the field 35 ms after the key-up.
inline constexpr std::chrono::milliseconds realEngineTakes{30};

// An evdev key pressed or released, a moment after the key before it, as a
// person's hands give them (KWin lost the second of two taps played without
// a pause).
struct KeyStroke {
    int key = 0;
    bool pressed = false;
    std::chrono::milliseconds after{0};
};
// ⌃⌥D tapped, D down for 50 ms, 70 ms after whatever came before.
inline const std::vector<KeyStroke> chordTap{
    {leftControl, true, std::chrono::milliseconds(70)}, {leftAlt, true},  {keyD, true},
    {keyD, false, std::chrono::milliseconds(50)},       {leftAlt, false}, {leftControl, false}};
// Two quick taps of ⌃⌥D, 120 ms apart: a double tap, which locks a dictation.
inline const std::vector<KeyStroke> chordDoubleTap = [] {
    std::vector<KeyStroke> keys = chordTap;
    keys.insert(keys.end(), chordTap.begin(), chordTap.end());
    return keys;
}();

// The text of the focused field of the application with this process id.
std::optional<QString> focusedText(qint64 processIdentifier);

// A window with one field, on the compositor as a Wayland client: GTK 3
// (wayland-text-field.py) or Qt 6 (QtTextField), which tell the same.
class TextFieldWindow {
public:
    // Without accessibility the window never joins the accessibility bus,
    // as an application without it (or with it off) does.
    enum class Accessible { yes, no };
    // A maximized window fills the screen behind the windows shown after it.
    enum class Size { natural, maximized };
    enum class Toolkit { gtk, qt };

    explicit TextFieldWindow(const QString &title, Accessible accessible = Accessible::yes, Size size = Size::natural,
                             Toolkit toolkit = Toolkit::gtk);
    ~TextFieldWindow();
    bool waitUntilFocused();
    qint64 processIdentifier() const { return m_process.processId(); }
    // The keysym names of the keys the window was given, as far as it has
    // told them.
    QStringList pressedKeys();
    // Every text the field has held so far, in order, focused or not.
    QStringList texts();
    // The last of them; empty before any.
    QString lastText();
    // When the field first held `text`, in nanoseconds of the monotonic
    // clock (std::chrono::steady_clock's), as far as it has told.
    std::optional<qint64> heldSince(const QString &text);
    // Whether the window has focus, as it last told.
    bool isActive();

private:
    // The payloads of the complete lines told so far that start with prefix.
    QList<QByteArray> toldLines(const QByteArray &prefix);

    QProcess m_process;
    QByteArray m_output;
};

class WaylandDictationRoad : public StateDirectoryTest {
public:
    void SetUp() override;
    void TearDown() override;

    // The desktop's services as the application hands them to a dictation.
    DictationPlatform platform();
    DictationController &makeController(std::shared_ptr<Transcriber> transcriber);
    // A controller that hears its recordings as `spoken`, one after another,
    // each transcription taking `engineTakes`.
    DictationController &makeControllerHearing(const QStringList &spoken,
                                               std::chrono::milliseconds engineTakes = std::chrono::milliseconds(0));
    // Hands-free live typing with a vocabulary rule whose words the layout
    // lacks, so that the typer falls behind the speaker and pastes: the
    // previews are ever longer runs of "hello world" up to `longestRun`
    // pairs, and the final words, which take `engineTakes`, add " thanks".
    struct FallingBehind {
        std::shared_ptr<FakeTranscriber> transcriber;
        QStringList revisions;
    };
    FallingBehind typeLiveFallingBehind(int longestRun, std::chrono::milliseconds engineTakes);
    // Locks a hands-free dictation with a double tap of the chord, played
    // in a person's rhythm; its live preview, or none where it did not lock
    // or the field's caret takes no live typing.
    FakeStreamingTranscription *lockDictation(FakeTranscriber &transcriber);
    // Listens and waits until the desktop has bound the keys.
    bool listen();
    void press(std::initializer_list<int> keys);
    void release(std::initializer_list<int> keys);
    // Plays the keys one after another in a person's rhythm, on a thread of
    // its own, as a keyboard goes on whatever the application's main thread
    // is doing; true once the desktop has taken them all.
    std::future<bool> playKeys(std::vector<KeyStroke> keys);
    // Returns once the compositor has taken every key the keyboard sent.
    bool keyboardKeysTaken();
    // Returns once the desktop has taken every key the application posted.
    bool applicationKeysTaken();
    // Waits until the microphone has played the whole spoken sentence once
    // more, as a user speaks while the key is down.
    bool speakTheSentence();
    // Two held dictations in a row, as a person's hands give them: the chord
    // held while the sentence is spoken, let go of one key at a time and
    // pressed again `after` the release (on the keyboard's own thread,
    // whatever the main thread does), the sentence spoken again once the
    // controller has heard the chord down again, and the chord let go of;
    // true once the desktop has taken every key.
    bool dictateTwice(std::chrono::milliseconds after);
    std::optional<QString> clipboardText();
    // Sets up these keyboard layouts ("us,fr") as the desktop's keyboard
    // settings do, and waits for the compositor's new keymap.
    bool chooseLayouts(const QByteArray &layouts);
    // Makes the layout of this index active as the desktop's layout switcher
    // does, and waits until the poster has heard of it.
    bool activateLayout(quint32 index);

    std::vector<float> speech;
    std::unique_ptr<PulseAudioDaemon> daemon;
    std::unique_ptr<QSettings> domain;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<HistoryStore> history;

    SystemClock clock;
    PulseAudioInput audio;
    GlobalShortcutsPortal shortcuts{QDBusConnection::sessionBus(),
                                    QString::fromLatin1(GlobalShortcutsPortal::dictationKeysToken)};
    GlobalShortcutsPortal cancelKey{QDBusConnection::sessionBus(),
                                    QString::fromLatin1(GlobalShortcutsPortal::cancelKeyToken)};
    RemoteDesktopPortal typing{QDBusConnection::sessionBus()};
    UserChordSession userChord{shortcuts, [this] { return typing.releaseLastOnItsWay(); }};
    WaylandKeyEventSource keyEvents{userChord, cancelKey};
    WaylandKeymap keymap;
    KdeActiveLayout activeLayout{QDBusConnection::sessionBus()};
    WaylandKeyEventPoster poster{typing, keymap, activeLayout, userChord};
    AtspiAccessibility accessibility;
    WaylandWorkspace workspace{accessibility};
    WaylandInputWatch inputWatch{accessibility, QDBusConnection::sessionBus()};
    // After the switches it follows, so that it goes first.
    DataControlPasteboard pasteboard;
    RemoteDesktopPortal keyboard{
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("keyboard"))};
    // The portals grant a host application without asking; the probe stands
    // in for that answer.
    FakePrivacyProbe privacy;
    Permissions permissions{privacy};
    XkbKeyboardLayout layout{keymap};
    MemoryDiagnostics diagnostics;
    EventLoopSleeper sleeper;
    ResourceSoundCuePlayer cues{std::make_unique<PulseSoundOutput>()};
    QtIndicatorTimers timers;
    X11InputIdleTime idleTime;
    LinuxDisplayAccessibility display;
    RecordingIndicatorPanel panel{IndicatorPanelServices{clock, timers, idleTime, display}};
    PanelDictationIndicator indicator{panel};
    FakeQuorinSpeech quorin;
    FakeAuthorization authorization;
    std::unique_ptr<DictationController> controller;
    // Every action the controller's hotkeys triggered, in order.
    QList<HotkeyAction> hotkeyActions;
    bool sawError = false;
};

} // namespace vrell::testing
