#include "FakeDesktop.h"
#include "FakePrivacyProbe.h"
#include "HeldKeys.h"
#include "Hotkey/HotkeyManager.h"
#include "Injection/LiveTyper.h"
#include "Injection/TextInjector.h"
#include "Permissions/Permissions.h"
#include "Platform/Linux/ClipboardPasteboard.h"
#include "Platform/Linux/X11Connection.h"
#include "Platform/Linux/X11Workspace.h"
#include "WaitForEvent.h"
#include "WaitScale.h"
#include "X11InputRigs.h"
#include "X11TextField.h"
#include "Xdotool.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <algorithm>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

using namespace vrell;

namespace {

using vrell::testing::HeldKeys;
using vrell::testing::SilentClient;
using vrell::testing::TargetWindow;
using vrell::testing::X11Keyboard;
using vrell::testing::xdotool;

// A live typer on the real keyboard layers; its pastes go to a clipboard double.
struct LiveTypingRig {
    X11Keyboard keyboard;
    vrell::testing::FakePasteboard pasteboard;
    vrell::testing::FakeWorkspace workspace;
    TextInjector injector{pasteboard, keyboard.poster, workspace};
    LiveTyper typer{keyboard.poster, injector};
};

} // namespace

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
