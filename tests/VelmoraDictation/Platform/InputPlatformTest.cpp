/*
 * Holds the Linux input helpers to fixed answers: key codes, focus reports, expected key events,
 * paste chords, clipboard formats and focus in the program's own windows. All but the last test
 * pass made-up values and times straight to the code, so they wait for nothing and their rows read
 * as the rule. The last one shows a real window and needs a running Qt application on a desktop
 * that grants it focus. It also has to start with no window of the program focused.
 */
#include "Hotkey/Hotkey.h"
#include "Platform/Linux/AtspiWorkspace.h"
#include "Platform/Linux/MacKeyCodes.h"
#include "Platform/Linux/OwnWindows.h"
#include "Platform/Linux/X11ClipboardReader.h"
#include "Platform/PasteChord.h"
#include "Platform/SyntheticEventLedger.h"
#include "WaitForEvent.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vrell;
using namespace std::chrono_literals;

TEST(HotkeyKeyCodes, MacKeyCodesMapToX11PositionsAndBack)
{
    // Under evdev an X11 keycode is the evdev code plus 8: the A key is Mac code 0 and evdev 30,
    // hence 38 in the first row.
    struct Case {
        quint16 mac;
        quint8 x11;
    };
    // X11 keycodes of a US keyboard under the evdev rules.
    const Case cases[] = {
        {0, 38},  {9, 55},   {46, 58}, {49, 65},  {51, 22}, {53, 9},  {55, 133}, {54, 134}, {56, 50}, {60, 62},
        {58, 64}, {61, 108}, {59, 37}, {62, 105}, {57, 66}, {96, 71}, {122, 67}, {36, 36},  {48, 23}, {123, 113},
    };
    // Each row is looked up in both directions, so no two Mac codes in the table may share an X11
    // keycode.
    for (const Case &test : cases) {
        EXPECT_EQ(MacKeyCodes::toX11(test.mac), test.x11) << test.mac;
        EXPECT_EQ(MacKeyCodes::fromX11(test.x11), test.mac) << int(test.x11);
    }
    // Fn has no X11 key, so a hotkey on it can never fire.
    EXPECT_EQ(MacKeyCodes::toX11(KeyCode::Fn), std::nullopt);
    // A code without a counterpart gives an empty optional and not 0, because 0 is itself a key in
    // the table.
    EXPECT_EQ(MacKeyCodes::fromX11(255), std::nullopt);
}

// What each window event on the accessibility bus reports: an activation
// names its window's application; a window losing focus names the one whose
// window is active then, and where no accessible window is (an application
// without accessibility took focus), an application no destination has.
TEST(FocusWatch, AWindowLosingFocusToNoAccessibleWindowIsASwitchToAnUnnamedApplication)
{
    using Event = AtspiInputWatch::WindowEvent;
    const struct {
        const char *name;
        Event event;
        qint32 windowProcess;
        std::optional<qint32> activeProcess;
        qint32 reported;
    } cases[] = {
        {"a window activates", Event::activated, 41, std::nullopt, 41},
        {"another application's window took over", Event::deactivated, 41, 77, 77},
        {"a window of the same application took over", Event::deactivated, 41, 41, 41},
        {"focus went where the bus cannot see", Event::deactivated, 41, std::nullopt,
         AtspiInputWatch::unnamedApplication},
    };
    // Losing focus is reported as the same kind of event as gaining it. The process then comes
    // from the active window: the second row loses focus in 41 and reports 77.
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        const WatchedInput input = AtspiInputWatch::activation(test.event, test.windowProcess, test.activeProcess);
        EXPECT_EQ(input.kind, WatchedInput::Kind::Activation);
        EXPECT_EQ(input.processIdentifier, test.reported);
    }
}

TEST(HotkeySyntheticLedger, MatchesEachPostedEventOnceBeforeItsDeadline)
{
    SyntheticEventLedger ledger;
    // The ledger is told the time in every call, so the test picks its own instants and never
    // sleeps.
    const auto start = std::chrono::steady_clock::time_point{} + 100s;
    ledger.expect(64, true, start);
    ledger.expect(64, false, start);
    EXPECT_TRUE(ledger.consume(64, true, start + 10ms));
    // The first match used the entry up. Time is not the reason for the refusal, as the release
    // still matches at the same 20 ms.
    EXPECT_FALSE(ledger.consume(64, true, start + 20ms));
    EXPECT_TRUE(ledger.consume(64, false, start + 20ms));
    EXPECT_FALSE(ledger.consume(64, false, start + 30ms));
    // Another key or a late event is real input.
    ledger.expect(55, true, start);
    EXPECT_FALSE(ledger.consume(56, true, start));
    // The deadline counts from the time given to expect; one millisecond past the lifetime the
    // right key and direction no longer match.
    EXPECT_FALSE(ledger.consume(55, true, start + SyntheticEventLedger::lifetime + 1ms));
}

TEST(DeliveryPasteChord, EachTerminalGetsTheKeyThatReallyPastesAndNoSelectionByShiftAndArrows)
{
    const PasteChord controlV{KeyCode::V, ModifierFlag::Control, PasteChord::Selection::Clipboard, true};
    const PasteChord controlShiftV{KeyCode::V, ModifierFlag::Control | ModifierFlag::Shift,
                                   PasteChord::Selection::Clipboard, false};
    // Help is the Mac code in the place of a PC keyboard's Insert. This chord pastes the primary
    // selection, so the words have to be put there and not on the clipboard.
    const PasteChord shiftInsert{KeyCode::Help, ModifierFlag::Shift, PasteChord::Selection::Primary, false};
    // The class names these programs give their windows.
    const QList<std::pair<QString, PasteChord>> cases{
        {QStringLiteral("XTerm"), shiftInsert},     {QStringLiteral("UXTerm"), shiftInsert},
        {QStringLiteral("URxvt"), shiftInsert},     {QStringLiteral("Gnome-terminal"), controlShiftV},
        {QStringLiteral("konsole"), controlShiftV}, {QStringLiteral("Xfce4-terminal"), controlShiftV},
        {QStringLiteral("kitty"), controlShiftV},   {QStringLiteral("Alacritty"), controlShiftV},
        {QStringLiteral("firefox"), controlV},      {QString(), controlV},
    };
    // A window without a class name gets plain Control+V, the same as a program that is not a
    // known terminal.
    for (const auto &[windowClass, chord] : cases) {
        SCOPED_TRACE(windowClass.toStdString());
        EXPECT_EQ(PasteChord::forWindowClass(windowClass), chord);
    }
}

TEST(DeliveryClipboardFormats, OnlyWhatARestoreNeedsIsSaved)
{
    struct Case {
        const char *owner;
        QStringList targets;
        QStringList saved;
    };
    // One text form and one picture form are kept, and the order counts: text comes first even
    // where it was offered last, as STRING is among the copied files. UTF-8 text/plain wins over
    // UTF8_STRING, which in turn wins over text/plain without a charset. PNG wins over the JPEG
    // and BMP offered before it. Names such as TARGETS and TIMESTAMP are X11 bookkeeping and hold
    // no content to save.
    const QList<Case> cases{
        {"text from a toolkit",
         {"TIMESTAMP", "TARGETS", "MULTIPLE", "SAVE_TARGETS", "UTF8_STRING", "COMPOUND_TEXT", "TEXT", "STRING",
          "text/plain;charset=utf-8", "text/plain"},
         {"text/plain;charset=utf-8"}},
        {"rich text", {"TARGETS", "text/html", "UTF8_STRING", "text/plain"}, {"UTF8_STRING", "text/html"}},
        {"a picture in many encodings",
         {"TARGETS", "application/x-qt-image", "image/bmp", "image/jpeg", "image/png", "image/x-xpm", "image/ppm"},
         {"image/png"}},
        {"a picture without PNG", {"TARGETS", "image/jpeg", "image/bmp"}, {"image/jpeg"}},
        {"copied files",
         {"TARGETS", "x-special/gnome-copied-files", "text/uri-list", "STRING"},
         {"STRING", "x-special/gnome-copied-files", "text/uri-list"}},
        {"nothing offered", {}, {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.owner);
        EXPECT_EQ(X11ClipboardReader::formatsToSave(test.targets), test.saved);
    }
    // X11's own names for text become a MIME type, while a name that already is one stays as it
    // is.
    EXPECT_EQ(X11ClipboardReader::savedFormat(QStringLiteral("UTF8_STRING")), QStringLiteral("text/plain"));
    EXPECT_EQ(X11ClipboardReader::savedFormat(QStringLiteral("STRING")), QStringLiteral("text/plain"));
    EXPECT_EQ(X11ClipboardReader::savedFormat(QStringLiteral("text/html")), QStringLiteral("text/html"));
}

TEST(OwnWindowsFocus, OurFocusedFieldAndItsSelectionAreKnownWithoutTheBus)
{
    const OwnWindows own;
    const qint32 ownProcess = qint32(QCoreApplication::applicationPid());
    // This has to come before the window is shown.
    EXPECT_EQ(own.frontmostApplication(), std::nullopt) << "no window of ours has focus yet";

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *first = new QLineEdit(QStringLiteral("hello world"), &window);
    auto *second = new QLineEdit(&window);
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    window.activateWindow();
    // The window is not active yet, so Qt remembers this field and gives it the focus once the
    // window becomes active.
    first->setFocus();
    first->setCursorPosition(5);
    // The window system grants activation in its own time; asking for the focused element earlier
    // could find none.
    ASSERT_TRUE(vrell::testing::waitForEvent([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }));

    EXPECT_EQ(own.frontmostApplication()->processIdentifier, ownProcess);
    const auto caret = own.focusedElement(ownProcess);
    ASSERT_TRUE(caret);
    // A range is a start and a length, so a bare caret after "hello" is 5 with length 0.
    EXPECT_EQ(caret->selection, (TextRange{5, 0}));
    // Five characters from position 6 are "world". Only the range may change, not the element's
    // identity.
    first->setSelection(6, 5);
    const auto selected = own.focusedElement(ownProcess);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->element, caret->element) << "the same field is the same element";
    EXPECT_EQ(selected->selection, (TextRange{6, 5}));
    // Other processes are the bus's to answer.
    EXPECT_EQ(own.focusedElement(ownProcess + 1), std::nullopt);

    // Within an active window the focus moves at once, so no wait is needed here.
    second->setFocus();
    const auto other = own.focusedElement(ownProcess);
    ASSERT_TRUE(other);
    EXPECT_NE(other->element, caret->element);
    EXPECT_EQ(other->selection, (TextRange{0, 0}));
}
