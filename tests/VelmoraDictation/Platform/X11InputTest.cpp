#include "ClipboardManagerDouble.h"
#include "Clock.h"
#include "FakeDesktop.h"
#include "FakePrivacyProbe.h"
#include "Hotkey/HotkeyManager.h"
#include "Injection/LiveTyper.h"
#include "Injection/TextInjector.h"
#include "Permissions/Permissions.h"
#include "Platform/Linux/ClipboardPasteboard.h"
#include "Platform/Linux/X11Connection.h"
#include "Platform/Linux/X11KeyEventPoster.h"
#include "Platform/Linux/X11KeyEventSource.h"
#include "Platform/Linux/X11Workspace.h"
#include "Platform/SyntheticEventLedger.h"
#include "ScopedEnvironment.h"
#include "WaitForEvent.h"
#include "WaitScale.h"
#include "X11TextField.h"
#include "Xdotool.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

using namespace vrell;

namespace {

using vrell::testing::ScopedEnvironment;
using vrell::testing::xdotool;

// The real X11 key layers, sharing one ledger as in the application.
struct X11Keyboard {
    SystemClock clock;
    SyntheticEventLedger ledger;
    X11KeyEventSource source{ledger, clock};
    X11KeyEventPoster poster{ledger, clock};
};

// A small application window holding one focused text field.
class TargetWindow {
public:
    TargetWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        field = new QLineEdit;
        layout->addWidget(field);
        window.resize(400, 80);
        window.show();
        window.activateWindow();
        field->setFocus();
    }

    bool waitForFocus()
    {
        const int bound = vrell::testing::scaledMilliseconds(5000);
        return QTest::qWaitForWindowActive(&window, bound)
            && vrell::testing::waitWithin([this] { return field->hasFocus(); }, 5000);
    }

    QWidget window;
    QLineEdit *field = nullptr;
};

// An 800x800 picture of noise as PNG, large enough to cross the X server
// in pieces.
QByteArray noisePng()
{
    QImage picture(800, 800, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, noise.generate() | 0xff000000u);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// A focused target field and the real layers a paste goes through.
struct PasteRig {
    TargetWindow target;
    X11Keyboard keyboard;
    X11Workspace workspace;
    QClipboard &clipboard = *QApplication::clipboard();
    ClipboardPasteboard pasteboard{clipboard};
};

// A live typer on the real keyboard layers; its pastes go to a clipboard double.
struct LiveTypingRig {
    X11Keyboard keyboard;
    vrell::testing::FakePasteboard pasteboard;
    vrell::testing::FakeWorkspace workspace;
    TextInjector injector{pasteboard, keyboard.poster, workspace};
    LiveTyper typer{keyboard.poster, injector};
};

class HotkeyX11Listening : public ::testing::Test {
protected:
    HotkeyX11Listening()
        : manager(Hotkey::defaultDictation(), true,
                  HotkeyManager::Services{keyboard.source, keyboard.poster, permissions, diagnostics, keyboard.clock})
    {
        QObject::connect(&manager, &HotkeyManager::actionTriggered,
                         [this](HotkeyAction action) { actions.append(action); });
    }

    X11Keyboard keyboard;
    vrell::testing::FakePrivacyProbe privacy;
    Permissions permissions{privacy};
    vrell::testing::MemoryDiagnostics diagnostics;
    HotkeyManager manager;
    QList<HotkeyAction> actions;
};

} // namespace

TEST_F(HotkeyX11Listening, HoldingTheKeyInAnotherToolBeginsAndCommits)
{
    ASSERT_TRUE(manager.start());
    EXPECT_EQ(diagnostics.records.last().fields.value("listenAccess"), QStringLiteral("true"));
    EXPECT_EQ(diagnostics.records.last().fields.value("postAccess"), QStringLiteral("true"));
    xdotool({"keydown", "alt"});
    ASSERT_TRUE(vrell::testing::waitWithin([this] { return actions.size() == 1; })) << actions.size();
    // A hold is time passing: the key stays down well past the hold threshold.
    QTest::qWait(300);
    xdotool({"keyup", "alt"});
    ASSERT_TRUE(vrell::testing::waitWithin([this] { return actions.size() == 2; }));
    EXPECT_EQ(actions, QList<HotkeyAction>({HotkeyAction::Begin, HotkeyAction::Commit}));
    EXPECT_EQ(diagnostics.records.last().fields.value("selectedDown"), QStringLiteral("false"));
}

TEST_F(HotkeyX11Listening, OurOwnPostedKeysAreIgnored)
{
    ASSERT_TRUE(manager.start());
    diagnostics.records.clear();
    ASSERT_TRUE(keyboard.poster.postKeystroke(KeyCode::LeftOption, 0));
    ASSERT_TRUE(keyboard.poster.postKeystroke(KeyCode::V, ModifierFlag::Option));
    // Nothing may happen: our keys get the time to come back and be dropped.
    QTest::qWait(300);
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_TRUE(diagnostics.records.isEmpty());

    // A real tap afterwards is still seen.
    xdotool({"key", "alt"});
    ASSERT_TRUE(vrell::testing::waitWithin([this] { return actions.size() == 2; }));
    EXPECT_EQ(actions, QList<HotkeyAction>({HotkeyAction::Begin, HotkeyAction::Cancel}));
}

TEST_F(HotkeyX11Listening, StopsListeningWhenStopped)
{
    ASSERT_TRUE(manager.start());
    manager.stop();
    EXPECT_FALSE(manager.hasTap());
    xdotool({"key", "alt"});
    // Nothing may happen: the tap gets the time it would need to be seen.
    QTest::qWait(200);
    EXPECT_TRUE(actions.isEmpty());
}

TEST(HotkeyX11Session, WaylandSessionsReportTheListenerUnavailable)
{
    ScopedEnvironment environment;
    environment.set("WAYLAND_DISPLAY", "wayland-0");
    X11Keyboard keyboard;
    vrell::testing::FakePrivacyProbe privacy;
    Permissions permissions{privacy};
    vrell::testing::MemoryDiagnostics diagnostics;
    HotkeyManager manager(Hotkey::defaultDictation(), true,
                          {keyboard.source, keyboard.poster, permissions, diagnostics, keyboard.clock});
    EXPECT_FALSE(manager.start());
    EXPECT_FALSE(manager.isTapEnabled());
    ASSERT_FALSE(diagnostics.records.isEmpty());
    EXPECT_EQ(diagnostics.records.last().component, QStringLiteral("hotkey.tap.unavailable"));
    EXPECT_EQ(diagnostics.records.last().fields.value("listenAccess"), QStringLiteral("false"));
}

TEST(DeliveryX11, PasteLandsInTheFieldAndTheClipboardReturns)
{
    PasteRig rig;
    auto &[target, keyboard, workspace, clipboard, pasteboard] = rig;
    ASSERT_TRUE(target.waitForFocus());
    const auto frontmost = workspace.frontmostApplication();
    ASSERT_TRUE(frontmost.has_value());
    EXPECT_EQ(frontmost->processIdentifier, qint32(getpid()));

    clipboard.setText(QStringLiteral("previous clipboard"));

    TextInjector injector(pasteboard, keyboard.poster, workspace);
    std::optional<bool> dispatched;
    bool finished = false;
    injector.inject(
        QStringLiteral("dictated words"), {}, [&](bool posted) { dispatched = posted; }, [&] { finished = true; });
    // The clipboard is read off this thread first.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return dispatched.has_value(); }));
    EXPECT_EQ(dispatched, true);
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return target.field->text() == QStringLiteral("dictated words"); }))
        << target.field->text().toStdString();
    EXPECT_EQ(clipboard.text(), QStringLiteral("dictated words"));
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return finished; }));
    EXPECT_EQ(clipboard.text(), QStringLiteral("previous clipboard"));
}

TEST(DeliveryX11, AWindowThatDoesNotNameItsProcessIsFoundThroughTheServer)
{
    TargetWindow target;
    ASSERT_TRUE(target.waitForFocus());
    // As in a Tk window: no _NET_WM_PID.
    const X11Connection connection = X11Connection::openDefault();
    ASSERT_TRUE(connection);
    XDeleteProperty(connection.display(), Window(target.window.winId()),
                    XInternAtom(connection.display(), "_NET_WM_PID", False));
    XSync(connection.display(), False);

    const auto frontmost = X11Workspace().frontmostApplication();
    ASSERT_TRUE(frontmost.has_value());
    EXPECT_EQ(frontmost->processIdentifier, qint32(getpid()));
    EXPECT_FALSE(frontmost->windowClass.isEmpty());
}

TEST(DeliveryX11, ClipboardWrittenDuringTheDelayIsKept)
{
    PasteRig rig;
    auto &[target, keyboard, workspace, clipboard, pasteboard] = rig;
    ASSERT_TRUE(target.waitForFocus());
    clipboard.setText(QStringLiteral("previous clipboard"));

    TextInjector injector(pasteboard, keyboard.poster, workspace);
    bool finished = false;
    injector.inject(QStringLiteral("dictated words"), {}, {}, [&] { finished = true; });
    // The paste landing is the middle of the delay before the restore.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return target.field->text() == QStringLiteral("dictated words"); }))
        << target.field->text().toStdString();
    ASSERT_FALSE(finished);
    clipboard.setText(QStringLiteral("copied meanwhile"));
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return finished; }));
    EXPECT_EQ(clipboard.text(), QStringLiteral("copied meanwhile"));
}

TEST(DeliveryX11, AnInjectorDestroyedBeforeTheDelayRestoresAtOnce)
{
    PasteRig rig;
    auto &[target, keyboard, workspace, clipboard, pasteboard] = rig;
    ASSERT_TRUE(target.waitForFocus());
    clipboard.setText(QStringLiteral("previous clipboard"));

    auto injector = std::make_unique<TextInjector>(pasteboard, keyboard.poster, workspace);
    bool finished = false;
    injector->inject(QStringLiteral("dictated words"), {}, {}, [&] { finished = true; });
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return target.field->text() == QStringLiteral("dictated words"); }))
        << target.field->text().toStdString();
    ASSERT_FALSE(finished);
    injector.reset();
    EXPECT_EQ(clipboard.text(), QStringLiteral("previous clipboard"));
}

TEST(DeliveryX11, EveryKindOfContentsComesBack)
{
    // Held as an image viewer holds a copied picture, encoded once: Qt would
    // encode a picture set as an image again for every request.
    const QByteArray picture = noisePng();
    struct Case {
        const char *name;
        std::function<QMimeData *()> make;
        std::function<void(const QMimeData &)> check;
    };
    const QList<Case> cases{
        {"plain text",
         [] {
             auto *data = new QMimeData;
             data->setText(QStringLiteral("café ✓"));
             return data;
         },
         [](const QMimeData &data) { EXPECT_EQ(data.text(), QStringLiteral("café ✓")); }},
        {"rich text",
         [] {
             auto *data = new QMimeData;
             data->setText(QStringLiteral("bold"));
             data->setHtml(QStringLiteral("<b>bold</b>"));
             return data;
         },
         [](const QMimeData &data) {
             EXPECT_EQ(data.text(), QStringLiteral("bold"));
             EXPECT_EQ(data.html(), QStringLiteral("<b>bold</b>"));
         }},
        // Large enough to arrive in pieces.
        {"picture",
         [&] {
             auto *data = new QMimeData;
             data->setData(QStringLiteral("image/png"), picture);
             return data;
         },
         [&](const QMimeData &data) { EXPECT_EQ(data.data(QStringLiteral("image/png")), picture); }},
    };
    PasteRig rig;
    auto &[target, keyboard, workspace, clipboard, pasteboard] = rig;
    ASSERT_TRUE(target.waitForFocus());
    TextInjector injector(pasteboard, keyboard.poster, workspace);
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        clipboard.setMimeData(testCase.make());
        bool finished = false;
        injector.inject(QStringLiteral("dictated"), {}, {}, [&] { finished = true; });
        ASSERT_TRUE(vrell::testing::waitForEvent([&] { return finished; }));
        ASSERT_NE(clipboard.mimeData(), nullptr);
        testCase.check(*clipboard.mimeData());
    }
}

// After a paste the user's clipboard comes back owned by us; where the
// desktop runs a clipboard manager, what we own is handed to it as we quit
// (SAVE_TARGETS), so other applications can still paste it afterwards.
TEST(DeliveryX11, TheClipboardGivenBackOutlivesTheApplicationWhereAClipboardManagerRuns)
{
    vrell::testing::ClipboardManagerDouble manager;
    QClipboard &clipboard = *QApplication::clipboard();
    auto *users = new QMimeData;
    users->setText(QStringLiteral("the user's words"));
    users->setHtml(QStringLiteral("<b>the user's</b> words"));
    clipboard.setMimeData(users);

    QProcess application;
    application.setProcessChannelMode(QProcess::ForwardedChannels);
    application.start(QStringLiteral(VRELL_PASTE_AND_QUIT), {});
    // This process answers the application's read of the clipboard meanwhile.
    ASSERT_TRUE(vrell::testing::waitForEvent([&] { return application.state() == QProcess::NotRunning; }));
    ASSERT_NE(application.error(), QProcess::FailedToStart);
    ASSERT_EQ(application.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(application.exitCode(), 0);
    EXPECT_FALSE(clipboard.ownsClipboard());
    EXPECT_EQ(manager.savedClipboards(), 1);
    const QMimeData *kept = clipboard.mimeData();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->text(), QStringLiteral("the user's words"));
    EXPECT_EQ(kept->html(), QStringLiteral("<b>the user's</b> words"));
}

// A client on a connection of its own with one window, which never reads
// its events.
class SilentClient {
public:
    SilentClient(quint16 windowClass, quint16 size)
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_window(xcb_generate_id(m_connection))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, size, size, 0, windowClass,
                          screen->root_visual, 0, nullptr);
    }
    ~SilentClient() { xcb_disconnect(m_connection); }
    SilentClient(const SilentClient &) = delete;
    SilentClient &operator=(const SilentClient &) = delete;

protected:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, quint16(qstrlen(name)), name), nullptr);
        const xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    }
    // The server has done all asked before when it answers.
    void roundTrip() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t *m_connection;
    xcb_window_t m_window;
};

// Owns the clipboard and never answers a request.
class HungClipboardOwner : public SilentClient {
public:
    HungClipboardOwner()
        : SilentClient(XCB_WINDOW_CLASS_INPUT_ONLY, 1)
    {
        xcb_set_selection_owner(m_connection, m_window, atom("CLIPBOARD"), XCB_CURRENT_TIME);
        roundTrip();
    }
};

// An owner that never hands the clipboard over holds up neither this
// process nor the dictation's end, and keeps what it owns: a paste over it
// could never be undone, so the words are not pasted.
TEST(DeliveryX11, AHungClipboardOwnerNeitherFreezesUsNorLosesItsClipboard)
{
    PasteRig rig;
    auto &[target, keyboard, workspace, clipboard, pasteboard] = rig;
    ASSERT_TRUE(target.waitForFocus());
    HungClipboardOwner owner;
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return pasteboard.changeCount() > 0; }));
    const qint64 changes = pasteboard.changeCount();

    QStringList events;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (!events.contains(QStringLiteral("tick")))
            events.append(QStringLiteral("tick"));
    });
    ticks.start(20);
    TextInjector injector(pasteboard, keyboard.poster, workspace);
    bool finished = false;
    injector.inject(
        QStringLiteral("dictated words"), {},
        [&](bool posted) { events.append(posted ? QStringLiteral("pasted") : QStringLiteral("not pasted")); },
        [&] { finished = true; });
    ASSERT_TRUE(vrell::testing::waitForEvent([&] { return finished; }));
    // The event loop ran while the owner kept us waiting.
    EXPECT_EQ(events, QStringList({QStringLiteral("tick"), QStringLiteral("not pasted")}));
    EXPECT_EQ(pasteboard.changeCount(), changes);
    EXPECT_FALSE(clipboard.ownsClipboard());
    EXPECT_TRUE(target.field->text().isEmpty());
}

TEST(DeliveryX11, LiveTypingRevisesTheTypedText)
{
    TargetWindow target;
    ASSERT_TRUE(target.waitForFocus());
    LiveTypingRig rig;
    LiveTyper &typer = rig.typer;
    typer.apply(QStringLiteral("I went their"));
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return target.field->text() == QStringLiteral("I went their"); }))
        << target.field->text().toStdString();
    typer.apply(QStringLiteral("I went there today"));
    EXPECT_TRUE(vrell::testing::waitWithin([&] {
        return target.field->text() == QStringLiteral("I went there today");
    })) << target.field->text().toStdString();
    typer.apply(QStringLiteral("I went there today, café ✓"));
    EXPECT_TRUE(vrell::testing::waitWithin([&] {
        return target.field->text() == QStringLiteral("I went there today, café ✓");
    })) << target.field->text().toStdString();
}

namespace {

// A few hundred characters of dictation: accents, punctuation, digits.
QString longDictation()
{
    return QStringLiteral("Café crème at 9:30, then the naïve façade; Zoë's résumé (v2) — “quoted” & done! "
                          "Über straße: ½ price, 100%? Yes: ¿qué pasa, señor? Ça va… [ok] {x=y+1} #42 @home; "
                          "Sørensen, Ångström, Łódź, Dvořák and Ærø met at the café — again, déjà vu! "
                          "Prices: €5, £3, ¥200; ratios 3/4 ≈ 0.75; e-mail: zoë@example.org. "
                          "The end, finally: ÀÉÎÕÜ àéîõü ñ ç ß ø å æ œ.");
}

} // namespace

TEST(DeliveryX11, LiveTypingOfALongMixedTextArrivesWholeInAQtField)
{
    TargetWindow target;
    ASSERT_TRUE(target.waitForFocus());
    LiveTypingRig rig;
    LiveTyper &typer = rig.typer;
    const QString text = longDictation();
    ASSERT_GT(text.size(), 300);
    // As a preview grows: a first part, then the whole.
    typer.apply(text.left(120));
    typer.apply(text);
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return target.field->text() == text; }, 20000))
        << target.field->text().toStdString();
}

TEST(DeliveryX11, LiveTypingOfALongMixedTextArrivesWholeInAGtkField)
{
    // zenity's entry dialog is a GTK text field that prints its text when Return confirms it.
    QProcess dialog;
    dialog.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--text=Dictation")});
    ASSERT_TRUE(dialog.waitForStarted(vrell::testing::scaledMilliseconds(30'000)));
    xdotool({"search", "--sync", "--onlyvisible", "--class", "zenity", "windowfocus", "--sync"});
    LiveTypingRig rig;
    LiveTyper &typer = rig.typer;
    const QString text = longDictation();
    typer.apply(text.left(120));
    // Return comes last, after every character, and confirms the dialog.
    typer.apply(text + QLatin1Char('\n'));
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return dialog.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(QString::fromUtf8(dialog.readAllStandardOutput()).trimmed(), text);
}

namespace {

// Keys the user holds, pressed by keycode through XTest on a connection of
// the test's own, never through our ledger: each key alone (xdotool's
// Alt_R also presses Alt_L), down until released (a key xdotool's keydown
// pressed is up again once xdotool has ended).
class HeldKeys {
public:
    explicit HeldKeys(const QList<KeySym> &keysyms)
        : m_connection(X11Connection::openDefault())
    {
        for (KeySym keysym : keysyms) {
            const quint32 keycode = XKeysymToKeycode(m_connection.display(), keysym);
            m_keycodes.append(keycode);
            XTestFakeKeyEvent(m_connection.display(), keycode, True, CurrentTime);
        }
        XSync(m_connection.display(), False);
    }
    ~HeldKeys() { release(); }
    HeldKeys(const HeldKeys &) = delete;
    HeldKeys &operator=(const HeldKeys &) = delete;

    // Lets go of the keys one by one, the last pressed first.
    void release()
    {
        for (auto keycode = m_keycodes.crbegin(); keycode != m_keycodes.crend(); ++keycode)
            XTestFakeKeyEvent(m_connection.display(), *keycode, False, CurrentTime);
        m_keycodes.clear();
        XSync(m_connection.display(), False);
    }

    // The keycodes held, lowest first.
    QList<quint32> keycodes() const
    {
        QList<quint32> sorted = m_keycodes;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

    // The keys down in the server's keyboard state, from every keyboard,
    // lowest first.
    QList<quint32> keysDown() const
    {
        char keys[32] = {};
        XQueryKeymap(m_connection.display(), keys);
        QList<quint32> down;
        for (quint32 keycode = 0; keycode < 256; ++keycode) {
            if ((keys[keycode / 8] & (1 << (keycode % 8))) != 0)
                down.append(keycode);
        }
        return down;
    }

private:
    X11Connection m_connection;
    QList<quint32> m_keycodes;
};

// A key the user holds as the dictation key.
struct HeldDictationKey {
    const char *name;
    Hotkey hotkey;
    // The keys held, pressed in this order.
    QList<KeySym> keys;
    // The keysym names of the keys held, which reach the field with the user's modifiers.
    QStringList heldNames;
};

// The modifiers a typed key must not carry: Control, Alt and the rest but
// Shift (a capital's own level), Caps Lock and Num Lock; with GDK's Super,
// Hyper and Meta.
constexpr unsigned shortcutModifiers = ControlMask | Mod1Mask | Mod3Mask | Mod4Mask | Mod5Mask | (7u << 26);

bool isModifierKeyName(const QString &name)
{
    static const QStringList modifiers{
        QStringLiteral("Alt_L"),   QStringLiteral("Alt_R"),   QStringLiteral("Control_L"), QStringLiteral("Control_R"),
        QStringLiteral("Shift_L"), QStringLiteral("Shift_R"), QStringLiteral("Meta_L"),    QStringLiteral("Meta_R"),
        QStringLiteral("Super_L"), QStringLiteral("Super_R")};
    return modifiers.contains(name);
}

} // namespace

// While the user holds the dictation key, the words typed live, their
// corrections and the final paste reach a GTK field whole and as plain keys
// (the paste as Ctrl+V alone), the letters of a held chord among them, and
// letting go of the key still ends the dictation.
TEST(DeliveryX11, KeysPostedWhileTheDictationKeyIsHeldCarryNoneOfItsModifiers)
{
    const QList<HeldDictationKey> cases{
        {"Left Alt", {KeyCode::LeftOption, 0, true}, {XK_Alt_L}, {QStringLiteral("Alt_L")}},
        {"Right Alt", {KeyCode::RightOption, 0, true}, {XK_Alt_R}, {QStringLiteral("Alt_R")}},
        {"Right Ctrl", {KeyCode::RightControl, 0, true}, {XK_Control_R}, {QStringLiteral("Control_R")}},
        {"Ctrl+Alt+D",
         Hotkey::defaultDictationChord(),
         {XK_Control_L, XK_Alt_L, XK_d},
         {QStringLiteral("Control_L"), QStringLiteral("Alt_L"), QStringLiteral("d")}},
        // The paste's own key held.
        {"Ctrl+Alt+V",
         {KeyCode::V, ModifierFlag::Control | ModifierFlag::Option, false},
         {XK_Control_L, XK_Alt_L, XK_v},
         {QStringLiteral("Control_L"), QStringLiteral("Alt_L"), QStringLiteral("v")}},
    };
    for (const HeldDictationKey &held : cases) {
        SCOPED_TRACE(held.name);
        vrell::testing::X11TextField field;
        ASSERT_TRUE(field.waitUntilFocused());
        X11Keyboard keyboard;
        vrell::testing::FakePrivacyProbe privacy;
        Permissions permissions{privacy};
        vrell::testing::MemoryDiagnostics diagnostics;
        HotkeyManager manager(held.hotkey, true,
                              {keyboard.source, keyboard.poster, permissions, diagnostics, keyboard.clock});
        QList<HotkeyAction> actions;
        QObject::connect(&manager, &HotkeyManager::actionTriggered,
                         [&](HotkeyAction action) { actions.append(action); });
        ASSERT_TRUE(manager.start());
        X11Workspace workspace;
        ClipboardPasteboard pasteboard{*QApplication::clipboard()};
        TextInjector injector(pasteboard, keyboard.poster, workspace);
        LiveTyper typer(keyboard.poster, injector);

        HeldKeys keys(held.keys);
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return actions.size() == 1; })) << actions.size();
        ASSERT_EQ(keys.keysDown(), keys.keycodes());
        typer.apply(QStringLiteral("Dad and I went their"));
        ASSERT_TRUE(field.waitForText(QStringLiteral("Dad and I went their"))) << field.text().toStdString();
        // A correction: Deletes, then the new ending, one of its letters off the layout.
        typer.apply(QStringLiteral("Dad and I went there, café Dodo"));
        ASSERT_TRUE(field.waitForText(QStringLiteral("Dad and I went there, café Dodo"))) << field.text().toStdString();
        bool pasted = false;
        injector.inject(QStringLiteral(" at noon"), {}, {}, [&] { pasted = true; });
        ASSERT_TRUE(field.waitForText(QStringLiteral("Dad and I went there, café Dodo at noon")))
            << field.text().toStdString();
        ASSERT_TRUE(vrell::testing::waitForEvent([&] { return pasted; }));
        EXPECT_EQ(keys.keysDown(), keys.keycodes());

        int pastes = 0;
        for (const auto &[name, state] : field.keyPresses()) {
            if (isModifierKeyName(name))
                continue;
            if (name == QStringLiteral("v") && (state & shortcutModifiers) == unsigned(ControlMask)) {
                ++pastes;
                continue;
            }
            // The user's own press of the chord's key, with its modifiers.
            if (held.heldNames.contains(name))
                continue;
            EXPECT_EQ(state & shortcutModifiers, 0u) << name.toStdString();
        }
        EXPECT_EQ(pastes, 1);

        keys.release();
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return actions.size() == 2; })) << actions.size();
        EXPECT_EQ(actions, QList<HotkeyAction>({HotkeyAction::Begin, HotkeyAction::Commit}));
    }
}

namespace {

// Leaves only `left` keycodes without a key, binding the others to one of no
// use, as a layout that fills nearly all of them.
void leaveSpareKeycodes(int left)
{
    const X11Connection connection = X11Connection::openDefault();
    ASSERT_TRUE(connection);
    Display *display = connection.display();
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    int perKeycode = 0;
    KeySym *keysyms = XGetKeyboardMapping(display, ::KeyCode(minKeycode), maxKeycode - minKeycode + 1, &perKeycode);
    ASSERT_NE(keysyms, nullptr);
    QList<int> spare;
    for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
        const KeySym *row = keysyms + (keycode - minKeycode) * perKeycode;
        if (std::all_of(row, row + perKeycode, [](KeySym keysym) { return keysym == NoSymbol; }))
            spare.append(keycode);
    }
    XFree(keysyms);
    ASSERT_GE(spare.size(), left);
    QList<KeySym> unused(perKeycode, XK_F35);
    for (qsizetype index = left; index < spare.size(); ++index)
        XChangeKeyboardMapping(display, spare[index], perKeycode, unused.data(), 1);
    XSync(display, False);
}

} // namespace

// An application busy when the keys come reads them late, and translates a
// key with the mapping it knows then: a keycode bound for a character the
// layout lacks keeps its meaning until the field has read the keys typed
// with it, however long it takes.
TEST(DeliveryX11, AFieldThatReadsItsKeysLateGetsTheRightCharacters)
{
    // Four spare keycodes for ten characters the layout lacks: the typing
    // binds the same keycodes again and again.
    leaveSpareKeycodes(4);
    // The field stops reading at its first key, before any binding.
    vrell::testing::X11TextField field(2000);
    ASSERT_TRUE(field.waitUntilFocused());
    LiveTypingRig rig;
    LiveTyper &typer = rig.typer;
    const QString text = QStringLiteral("plain words first, then Sørensen, Ångström, Łódź, Dvořák and Ærø");
    typer.apply(text + QLatin1Char('\n'));
    ASSERT_TRUE(field.waitUntilConfirmed());
    EXPECT_EQ(field.text().toStdString(), text.toStdString());
}

namespace {

// A focused window whose client lists _NET_WM_PING among its protocols and
// never reads its events, as a hung application.
class SilentPingClient : public SilentClient {
public:
    SilentPingClient()
        : SilentClient(XCB_WINDOW_CLASS_INPUT_OUTPUT, 100)
    {
        const xcb_atom_t ping = atom("_NET_WM_PING");
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1,
                            &ping);
        xcb_map_window(m_connection, m_window);
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, m_window, XCB_CURRENT_TIME);
        roundTrip();
    }
};

} // namespace

// A client that never answers holds the keys and bindings that wait for its
// answer up for a bound only, so a hung application cannot hold the
// dictation's delivery for ever.
TEST(DeliveryX11, AClientThatNeverAnswersItsPingHoldsTheTypingUpOnlyForABound)
{
    SilentPingClient silent;
    X11Keyboard keyboard;
    ASSERT_TRUE(keyboard.poster.postText(QStringLiteral("café")));
    QObject context;
    bool delivered = false;
    keyboard.poster.whenDelivered(&context, [&] { delivered = true; });
    EXPECT_TRUE(vrell::testing::waitForEvent([&] { return delivered; }));
}
