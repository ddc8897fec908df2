/*
 * Checks how a key press becomes a stored hotkey, from the decision about a single event, through
 * a running capture, to the recorder button that users click. The first tests pass events to the
 * static outcome function and compare the verdict: capture, cancel, refuse or pass on. The next
 * ones begin a capture and send events to an ordinary field, since a capture takes keys meant for
 * other widgets. The last group drives the recorder and keeps a log of its callbacks. There is one
 * capture at a time for the whole program, so each test has to leave none running.
 */
#include "SettingsFixture.h"
#include "UI/Settings/HotkeyRecorderView.h"
#include "UI/Settings/KeyCaptureWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

namespace vrell::testing {
namespace {

// X11 keycodes of the keys the cases press (evdev codes plus 8).
namespace X11 {
constexpr quint32 K = 45;
constexpr quint32 Escape = 9;
constexpr quint32 LeftShift = 50;
constexpr quint32 RightShift = 62;
constexpr quint32 LeftOption = 64;
constexpr quint32 RightOption = 108;
constexpr quint32 LeftCommand = 133;
constexpr quint32 CapsLock = 66;
// XF86WakeUp, what some laptops' Fn key sends: no stored code.
constexpr quint32 Fn = 151;
} // namespace X11

// Leaves the text and the native key and modifier values empty, so an outcome can rest only on the
// type, the Qt key, the modifiers and the scan code.
QKeyEvent keyEvent(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode)
{
    return QKeyEvent(type, key, modifiers, nativeScanCode, 0, 0);
}

using Kind = KeyCaptureWindow::Outcome::Kind;

TEST(KeyCaptureTest, EachKeyEventHasItsOutcome)
{
    struct Case {
        const char *name;
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode;
        Kind kind;
        // Holds the stored key code, the modifier flags and whether a modifier alone is meant. It
        // is compared only for captures; the other rows leave it empty.
        Hotkey hotkey;
    };
    // Qt's MetaModifier stands for Command here, so a press with Meta and Shift has to give
    // exactly these two flags.
    const quint64 commandShift = ModifierFlag::Command | ModifierFlag::Shift;
    // A modifier passes on when pressed and is captured when released, because at the press it may
    // still turn out to be part of a chord. The scan code decides which key is stored: both Option
    // keys arrive as Key_Alt, and K arrives as 45 and is stored as 40. Without a scan code there
    // is nothing to store. Caps Lock and Fn pass on in both directions, so neither can be bound.
    const QList<Case> cases{
        {"K with Command and Shift",
         QEvent::KeyPress,
         Qt::Key_K,
         Qt::MetaModifier | Qt::ShiftModifier,
         X11::K,
         Kind::capture,
         {40, commandShift, false}},
        {"plain K", QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, X11::K, Kind::capture, {40, 0, false}},
        {"K under Right Option",
         QEvent::KeyPress,
         Qt::Key_K,
         Qt::AltModifier,
         X11::K,
         Kind::capture,
         {40, ModifierFlag::Option, false}},
        {"Escape", QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, X11::Escape, Kind::cancel, {}},
        {"Right Option pressed", QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, X11::RightOption, Kind::passOn, {}},
        {"Right Option released alone",
         QEvent::KeyRelease,
         Qt::Key_Alt,
         Qt::NoModifier,
         X11::RightOption,
         Kind::capture,
         {KeyCode::RightOption, 0, true}},
        {"Left Option released",
         QEvent::KeyRelease,
         Qt::Key_Alt,
         Qt::NoModifier,
         X11::LeftOption,
         Kind::capture,
         {KeyCode::LeftOption, 0, true}},
        {"Left Shift released",
         QEvent::KeyRelease,
         Qt::Key_Shift,
         Qt::NoModifier,
         X11::LeftShift,
         Kind::capture,
         {KeyCode::LeftShift, 0, true}},
        {"Right Shift released",
         QEvent::KeyRelease,
         Qt::Key_Shift,
         Qt::NoModifier,
         X11::RightShift,
         Kind::capture,
         {KeyCode::RightShift, 0, true}},
        {"Super released stands for Command",
         QEvent::KeyRelease,
         Qt::Key_Super_L,
         Qt::NoModifier,
         X11::LeftCommand,
         Kind::capture,
         {KeyCode::LeftCommand, 0, true}},
        {"Caps Lock pressed", QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier, X11::CapsLock, Kind::passOn, {}},
        {"Caps Lock released", QEvent::KeyRelease, Qt::Key_CapsLock, Qt::NoModifier, X11::CapsLock, Kind::passOn, {}},
        {"Fn pressed", QEvent::KeyPress, Qt::Key_WakeUp, Qt::NoModifier, X11::Fn, Kind::passOn, {}},
        {"Fn released", QEvent::KeyRelease, Qt::Key_WakeUp, Qt::NoModifier, X11::Fn, Kind::passOn, {}},
        {"a key without a scan code", QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, 0, Kind::passOn, {}},
        {"K released", QEvent::KeyRelease, Qt::Key_K, Qt::NoModifier, X11::K, Kind::passOn, {}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QKeyEvent event = keyEvent(testCase.type, testCase.key, testCase.modifiers, testCase.scanCode);
        const KeyCaptureWindow::Outcome outcome = KeyCaptureWindow::outcome(event);
        EXPECT_EQ(outcome.kind, testCase.kind);
        if (testCase.kind == Kind::capture) {
            EXPECT_EQ(outcome.hotkey, testCase.hotkey);
        }
    }
}

// Where only a modifier with a key can be bound, a modifier alone and a key
// without modifiers are refused; the rest is as for any key.
TEST(KeyCaptureTest, AChordsOnlyCaptureRefusesAModifierAloneAndAPlainKey)
{
    struct Case {
        const char *name;
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode;
        Kind kind;
    };
    // Shift with K is enough to count as a chord. Refusal falls on the same event that would
    // otherwise capture, so a modifier's press still passes on and only its release is refused.
    // Escape cancels as before.
    const QList<Case> cases{
        {"K with Control and Option", QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, X11::K,
         Kind::capture},
        {"K with Shift", QEvent::KeyPress, Qt::Key_K, Qt::ShiftModifier, X11::K, Kind::capture},
        {"plain K", QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, X11::K, Kind::refuse},
        {"Right Option pressed", QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, X11::RightOption, Kind::passOn},
        {"Right Option released alone", QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, X11::RightOption,
         Kind::refuse},
        {"Super released", QEvent::KeyRelease, Qt::Key_Super_L, Qt::NoModifier, X11::LeftCommand, Kind::refuse},
        {"Escape", QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, X11::Escape, Kind::cancel},
        {"Caps Lock pressed", QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier, X11::CapsLock, Kind::passOn},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QKeyEvent event = keyEvent(testCase.type, testCase.key, testCase.modifiers, testCase.scanCode);
        EXPECT_EQ(KeyCaptureWindow::outcome(event, KeyCaptureWindow::Keys::chords).kind, testCase.kind);
    }
}

TEST(KeyCaptureTest, ACaptureTakesTheKeyFromTheWindowAndEndsOnce)
{
    QLineEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    QList<std::optional<Hotkey>> results;
    KeyCaptureWindow::begin([&](std::optional<Hotkey> hotkey) {
        // The capture is over before its callback runs, so a callback that looks at the state, or
        // begins a new capture, does not meet the old one.
        EXPECT_FALSE(KeyCaptureWindow::isCapturing());
        results.append(hotkey);
    });
    ASSERT_TRUE(KeyCaptureWindow::isCapturing());
    QKeyEvent press = keyEvent(QEvent::KeyPress, Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier, X11::K);
    // Sent to the field, not to the capture, which has to pick it up on the way.
    QApplication::sendEvent(&field, &press);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first(), (Hotkey{40, ModifierFlag::Command | ModifierFlag::Shift, false}));
    EXPECT_TRUE(field.text().isEmpty());

    // With the capture finished, a further press is an ordinary one and must not reach the
    // callback again.
    QKeyEvent again = keyEvent(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, X11::K);
    QApplication::sendEvent(&field, &again);
    EXPECT_EQ(results.size(), 1);
}

TEST(KeyCaptureTest, EscapeCancelsAndANewCaptureDropsTheOldOne)
{
    QLineEdit field;
    field.show();
    int first = 0;
    QList<std::optional<Hotkey>> second;
    KeyCaptureWindow::begin([&](std::optional<Hotkey>) { ++first; });
    // Starting over drops the first capture without a word: its callback is not called, not even
    // with an empty result, as the count of 0 below shows.
    KeyCaptureWindow::begin([&](std::optional<Hotkey> hotkey) { second.append(hotkey); });
    QKeyEvent caps = keyEvent(QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier, X11::CapsLock);
    QApplication::sendEvent(&field, &caps);
    // A key that is passed on does not end the capture.
    EXPECT_TRUE(KeyCaptureWindow::isCapturing());
    QKeyEvent escape = keyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, X11::Escape);
    QApplication::sendEvent(&field, &escape);
    EXPECT_EQ(first, 0);
    // A cancelled capture does call back, once and with no hotkey, which is how the caller learns
    // that it is over.
    EXPECT_EQ(second, QList<std::optional<Hotkey>>{std::nullopt});
    // Nothing is being captured any more, so this checks that ending twice is harmless.
    KeyCaptureWindow::end();
    EXPECT_FALSE(KeyCaptureWindow::isCapturing());
}

class KeyCaptureRecorderTest : public SettingsFixture {
protected:
    HotkeyRecorderView::Callbacks callbacks()
    {
        // In order: the report that a capture started or ended, the question whether one may
        // start, and the new hotkey. They write to the fixture's lists, so a recorder must not
        // outlive the fixture.
        return {[this](bool capturing) { captureReports.append(capturing); }, [this] { return canBegin; },
                [this](const Hotkey &hotkey) { changes.append(hotkey); }};
    }

    // Delivers the event synchronously, so the lists can be checked on the next line without
    // running an event loop.
    void send(QWidget &target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 scanCode)
    {
        QKeyEvent event = keyEvent(type, key, modifiers, scanCode);
        QApplication::sendEvent(&target, &event);
    }

    bool canBegin = true;
    // Gets true at the start of a capture and false at its end, so a balanced list of pairs means
    // that no capture was left open or reported twice.
    QList<bool> captureReports;
    QList<Hotkey> changes;
};

TEST_F(KeyCaptureRecorderTest, TheRecorderReportsEveryEndOfACaptureOnce)
{
    HotkeyRecorderView recorder(callbacks());
    recorder.setHotkey(Hotkey::defaultDictation(), QStringLiteral("Left ⌥"));
    recorder.show();
    EXPECT_EQ(recorder.text(), QStringLiteral("Left ⌥"));

    // Escape: no change, one end.
    recorder.click();
    EXPECT_EQ(recorder.text(), QStringLiteral("Press a key…"));
    send(recorder, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, X11::Escape);
    // Cancelling still has to report the end, or whoever suspended something for the capture would
    // never resume it.
    EXPECT_EQ(captureReports, (QList<bool>{true, false}));
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_EQ(recorder.text(), QStringLiteral("Left ⌥"));

    // Right Option alone.
    recorder.click();
    send(recorder, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, X11::RightOption);
    // The press was passed on and changed nothing; this release is what gives the hotkey and ends
    // the capture.
    send(recorder, QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, X11::RightOption);
    EXPECT_EQ(changes, (QList<Hotkey>{{KeyCode::RightOption, 0, true}}));
    EXPECT_EQ(captureReports, (QList<bool>{true, false, true, false}));

    // Pressed a second time: stopped without a change.
    recorder.click();
    // A click during a capture stops it. That adds an end to the reports but no hotkey, so the
    // size of changes stays at 1.
    recorder.click();
    EXPECT_FALSE(KeyCaptureWindow::isCapturing());
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(captureReports, (QList<bool>{true, false, true, false, true, false}));
}

// The same presses in both sessions: where only chords bind, a modifier alone
// and a plain key leave the capture running (the plain key kept from the
// window) and the recorder says why; a chord is taken.
TEST_F(KeyCaptureRecorderTest, AChordsOnlyRecorderSaysWhyAndTakesOnlyAChord)
{
    QWidget host;
    // The host owns the recorder and the field through Qt's parent relation, so neither is deleted
    // here.
    auto *recorder = new HotkeyRecorderView(callbacks(), &host);
    auto *field = new QLineEdit(&host);
    host.show();
    ASSERT_NE(recorder->note(), nullptr);
    // Asks whether the note would be visible with its host, which does not depend on the host
    // being on screen yet.
    EXPECT_FALSE(recorder->note()->isVisibleTo(&host));

    // Any key: a modifier released alone is taken.
    recorder->click();
    EXPECT_FALSE(recorder->note()->isVisibleTo(&host));
    send(*recorder, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, X11::RightOption);
    send(*recorder, QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, X11::RightOption);
    EXPECT_EQ(changes, (QList<Hotkey>{{KeyCode::RightOption, 0, true}}));
    EXPECT_FALSE(recorder->isRecording());

    changes.clear();
    // From here the same Right Option press and release that was just taken has to be refused.
    recorder->setKeys(KeyCaptureWindow::Keys::chords);
    recorder->click();
    EXPECT_TRUE(recorder->note()->isVisibleTo(&host));
    EXPECT_EQ(recorder->note()->text(), HotkeyRecorderView::chordsNote);
    send(*recorder, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, X11::RightOption);
    send(*recorder, QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, X11::RightOption);
    // Built by hand because it needs the text "k": without it the line edit would stay empty even
    // if the key got through, and the check below would prove nothing.
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, X11::K, 0, 0, QStringLiteral("k"));
    QApplication::sendEvent(field, &plain);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(changes.isEmpty());
    // A refusal is not an end. The capture goes on and the note stays, so the user can try a chord
    // straight away.
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(KeyCaptureWindow::isCapturing());
    EXPECT_TRUE(recorder->note()->isVisibleTo(&host));

    send(*recorder, QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, X11::K);
    EXPECT_EQ(changes, (QList<Hotkey>{{40, ModifierFlag::Control | ModifierFlag::Option, false}}));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(recorder->note()->isVisibleTo(&host));
    // Covers both captures of this test, as the list was not cleared in between. The refused keys
    // added no entries, so there are two pairs.
    EXPECT_EQ(captureReports, (QList<bool>{true, false, true, false}));
}

TEST_F(KeyCaptureRecorderTest, ARecorderThatMayNotBeginStaysStill)
{
    // Has to be set before the recorder is built and given its hotkey, since it is already
    // expected to be disabled before the first click.
    canBegin = false;
    HotkeyRecorderView recorder(callbacks());
    recorder.setHotkey({KeyCode::M, ModifierFlag::Command, false}, QStringLiteral("⌘&"));
    recorder.show();
    // "&" is a key, not the mark of a shortcut letter.
    EXPECT_EQ(recorder.text(), QStringLiteral("⌘&&"));
    EXPECT_FALSE(recorder.isEnabled());
    // Clicking a disabled button does nothing in Qt, so no capture starts and no report is made.
    recorder.click();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(captureReports.isEmpty());
}

TEST_F(KeyCaptureRecorderTest, ARecorderLeavingTheScreenEndsItsCapture)
{
    {
        HotkeyRecorderView recorder(callbacks());
        recorder.show();
        recorder.click();
        ASSERT_TRUE(KeyCaptureWindow::isCapturing());
        // A hidden recorder could no longer show that it is listening, so hiding ends the capture
        // and reports it.
        recorder.hide();
        EXPECT_FALSE(KeyCaptureWindow::isCapturing());
        EXPECT_EQ(captureReports, (QList<bool>{true, false}));
    }
    {
        auto recorder = std::make_unique<HotkeyRecorderView>(callbacks());
        recorder->show();
        recorder->click();
        // Destroyed in the middle of a capture, without a hide() first. The end must still be
        // reported, and the capture must not keep a callback into the deleted recorder.
        recorder.reset();
        EXPECT_FALSE(KeyCaptureWindow::isCapturing());
        // The first pair comes from the block above; the second is the start and end of this
        // recorder's capture.
        EXPECT_EQ(captureReports, (QList<bool>{true, false, true, false}));
    }
}

} // namespace
} // namespace vrell::testing
