#include "ColourContrast.h"
#include "FocusVisibility.h"
#include "SettingsFixture.h"
#include "UI/Brand/KeyboardAccess.h"
#include "UI/Settings/DictationSettings.h"
#include "UI/Settings/HotkeyRecorderView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>

namespace vrell::testing {
namespace {

// Adds to the settings fixture a way to build the pane and two readers for its notes on the
// meeting shortcut.
class DictationPaneTest : public SettingsFixture {
protected:
    // The caller owns the pane. Tests that need a certain starting state set it first, because the
    // pane is built from whatever the fixture holds at that moment.
    std::unique_ptr<DictationSettings> makePane()
    {
        auto pane = std::make_unique<DictationSettings>(dictation, desktop);
        pane->show();
        return pane;
    }

    // Gives the text only while the line is shown, so an empty string stands for no visible
    // problem and leftover text in a hidden label is ignored. The label has to exist under this
    // name even while hidden.
    static QString problemLine(const QWidget &pane)
    {
        auto *line = pane.findChild<QLabel *>(QStringLiteral("meetingProblem"));
        return line->isVisibleTo(&pane) ? line->text() : QString();
    }

    static bool pausedNoteShown(const QWidget &pane)
    {
        return pane.findChild<QLabel *>(QStringLiteral("meetingPaused"))->isVisibleTo(&pane);
    }
};

TEST_F(DictationPaneTest, MeetingShortcutConflictsAreShownAndRefused)
{
    const QString reserved = QStringLiteral("Choose a key with Control or Command. A modifier alone, plain typing and "
                                            "Escape are reserved for dictation and session controls.");
    const auto pane = makePane();
    EXPECT_EQ(problemLine(*pane), QString());
    EXPECT_FALSE(pausedNoteShown(*pane));

    // Option-M is refused and the stored shortcut stays.
    pane->meetingHotkeyCaptured({KeyCode::M, ModifierFlag::Option, false});
    EXPECT_EQ(problemLine(*pane), reserved);
    EXPECT_EQ(settings.meetingHotkey(), Hotkey::defaultMeeting());
    // A refused capture must not reach dictation either, or the running shortcut would differ from
    // the stored one.
    EXPECT_TRUE(dictation.meetingHotkeyUpdates.isEmpty());
    // The stored shortcut is still valid, so refusing another one pauses nothing.
    EXPECT_FALSE(pausedNoteShown(*pane));

    // An accepted capture clears the line.
    const Hotkey accepted{KeyCode::M, ModifierFlag::Control | ModifierFlag::Shift, false};
    pane->meetingHotkeyCaptured(accepted);
    EXPECT_EQ(problemLine(*pane), QString());
    EXPECT_EQ(settings.meetingHotkey(), accepted);

    // With right Command as the dictation key, a Command shortcut is refused.
    settings.setHotkey({KeyCode::RightCommand, 0, true});
    pane->meetingHotkeyCaptured(Hotkey::defaultMeeting());
    EXPECT_EQ(problemLine(*pane),
              QStringLiteral("This includes your dictation key (Right ⌘). Choose a meeting shortcut without that "
                             "modifier."));
    EXPECT_EQ(settings.meetingHotkey(), accepted);
}

// Right Option pressed and released alone, then K under Control and Option,
// into the dictation key's recorder: where only chords bind, the first is no
// key and the recorder says why; elsewhere it is the key.
TEST_F(DictationPaneTest, TheDictationKeyRecorderOffersOnlyWhatTheSessionBinds)
{
    // These are passed as the events' native scan codes. Qt::Key_Alt does not tell left from
    // right, so the side has to come from the scan code.
    constexpr quint32 rightOption = 108;
    constexpr quint32 keyK = 45;
    for (const bool chordsOnly : {false, true}) {
        SCOPED_TRACE(chordsOnly ? "chords only" : "any key");
        // Set before the pane is built, so the pane starts out under this rule.
        dictation.chordsOnly = chordsOnly;
        // Both passes share one fixture, so updates left from the first would spoil the second.
        dictation.hotkeyUpdates.clear();
        const auto pane = makePane();
        auto *recorder = pane->findChild<HotkeyRecorderView *>(QStringLiteral("dictationKey"));
        auto *note = pane->findChild<QLabel *>(QStringLiteral("keyCaptureNote"));
        ASSERT_NE(note, nullptr);
        EXPECT_FALSE(note->isVisibleTo(pane.get()));
        recorder->click();
        // The note appears when recording starts, before any key is refused, and only where chords
        // are required.
        EXPECT_EQ(note->isVisibleTo(pane.get()), chordsOnly);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, rightOption, 0, 0);
        QApplication::sendEvent(recorder, &press);
        // A modifier may still turn into a chord while it is held, so the result is checked only
        // after its release.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, rightOption, 0, 0);
        QApplication::sendEvent(recorder, &release);
        if (!chordsOnly) {
            EXPECT_EQ(dictation.hotkeyUpdates, (QList<Hotkey>{{KeyCode::RightOption, 0, true}}));
            continue;
        }
        EXPECT_TRUE(dictation.hotkeyUpdates.isEmpty());
        // The refused key does not end the recording, so the chord below can follow without
        // another click.
        EXPECT_TRUE(recorder->isRecording());
        EXPECT_TRUE(shows(*pane, HotkeyRecorderView::chordsNote));
        QKeyEvent chord(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, keyK, 0, 0);
        QApplication::sendEvent(recorder, &chord);
        // The scan code 45 arrives as key code 40: the binding holds the application's own codes,
        // not those of the event.
        EXPECT_EQ(dictation.hotkeyUpdates, (QList<Hotkey>{{40, ModifierFlag::Control | ModifierFlag::Option, false}}));
        EXPECT_FALSE(note->isVisibleTo(pane.get()));
    }
}

TEST_F(DictationPaneTest, ALaterDictationKeyConflictPausesTheMeetingShortcut)
{
    // The pane exists before the key changes, so the warning has to come from following the store
    // and not from the pane's first reading of it.
    const auto pane = makePane();
    settings.setHotkey({KeyCode::LeftControl, 0, true});
    const QString conflict = QStringLiteral(
        "This includes your dictation key (Left ⌃). Choose a meeting shortcut without that modifier.");
    EXPECT_EQ(problemLine(*pane), conflict);
    EXPECT_TRUE(pausedNoteShown(*pane));
    // A conflict only pauses the shortcut. It stays stored, so it is not lost if the dictation key
    // changes again.
    EXPECT_EQ(settings.meetingHotkey(), Hotkey::defaultMeeting());

    // Switched off: the conflict still shows, the paused note does not, and
    // the recorder stays still.
    pane->findChild<QCheckBox *>(QStringLiteral("meetingShortcutEnabled"))->setChecked(false);
    EXPECT_FALSE(settings.meetingShortcutEnabled());
    // The conflict concerns the stored keys, so it holds whether or not the shortcut is on. A
    // shortcut that is off cannot be paused, hence the note goes.
    EXPECT_EQ(problemLine(*pane), conflict);
    EXPECT_FALSE(pausedNoteShown(*pane));
    EXPECT_FALSE(pane->findChild<HotkeyRecorderView *>(QStringLiteral("meetingKey"))->isEnabled());
}

TEST_F(DictationPaneTest, BusyDictationDisablesTheShortcutsOnly)
{
    // Set before the pane is built, which tests the first reading; the change further down tests
    // the update.
    dictation.shortcutsChangeable = false;
    const auto pane = makePane();
    EXPECT_FALSE(pane->findChild<HotkeyRecorderView *>(QStringLiteral("dictationKey"))->isEnabled());
    EXPECT_FALSE(pane->findChild<HotkeyRecorderView *>(QStringLiteral("meetingKey"))->isEnabled());
    EXPECT_FALSE(pane->findChild<QCheckBox *>(QStringLiteral("meetingShortcutEnabled"))->isEnabled());
    EXPECT_TRUE(button(*pane, QStringLiteral("Hands-free mode"))->isEnabled());

    dictation.shortcutsChangeable = true;
    // Setting the field tells no one. The pane enables its recorders again on this notice.
    dictation.publish();
    auto *key = pane->findChild<HotkeyRecorderView *>(QStringLiteral("dictationKey"));
    // A click on a disabled button does nothing, so the checks after it would fail for the wrong
    // reason.
    ASSERT_TRUE(key->isEnabled());
    key->click();
    EXPECT_EQ(dictation.captureChanges, QList<bool>{true});
    // While one recorder captures, the other cannot begin.
    EXPECT_FALSE(pane->findChild<HotkeyRecorderView *>(QStringLiteral("meetingKey"))->isEnabled());
    // A second click ends the capture without choosing a key, and dictation is told of the end as
    // well as of the start.
    key->click();
    EXPECT_EQ(dictation.captureChanges, (QList<bool>{true, false}));
}

TEST_F(DictationPaneTest, AnUnpluggedMicrophoneStaysChosenAsUnavailable)
{
    // The angle brackets check that a device's name is shown as it is, not read as markup.
    desktop.devices = {{1, QStringLiteral("usb-mic"), QStringLiteral("USB <Microphone>")},
                       {2, QStringLiteral("built-in"), QStringLiteral("Built-in")}};
    settings.setMicrophoneUID(QStringLiteral("usb-mic"));
    const auto pane = makePane();
    auto *picker = pane->findChild<QComboBox *>(QStringLiteral("microphone"));
    // Two devices and the system default.
    EXPECT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->currentText(), QStringLiteral("USB <Microphone>"));

    desktop.devices.erase(desktop.devices.begin());
    // The list is read again on request, so the removed device goes only after this click.
    pane->findChild<QAbstractButton *>(QStringLiteral("refreshMicrophones"))->click();
    QStringList entries;
    for (int index = 0; index < picker->count(); ++index)
        entries.append(picker->itemText(index));
    EXPECT_EQ(entries,
              (QStringList{QStringLiteral("System default"), QStringLiteral("Built-in"),
                           QStringLiteral("Selected microphone unavailable")}));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Selected microphone unavailable"));
    // The choice is kept although the device is gone, so showing the unavailable entry must not
    // write to the store.
    EXPECT_EQ(settings.microphoneUID(), QStringLiteral("usb-mic"));

    // Qt sends this signal for a user's choice and not when code sets the index, so the test sends
    // it itself. Entry 0 is the system default, stored as no UID.
    emit picker->activated(0);
    EXPECT_EQ(settings.microphoneUID(), std::nullopt);
    // With nothing missing any more, the unavailable entry is dropped: the default and one device
    // remain.
    EXPECT_EQ(picker->count(), 2);
}

TEST_F(DictationPaneTest, LiveTypingIsOnlyForFastRecognition)
{
    settings.setLiveTyping(true);
    const auto pane = makePane();
    auto *live = pane->findChild<QCheckBox *>(QStringLiteral("liveTyping"));
    auto *note = pane->findChild<QLabel *>(QStringLiteral("liveTypingNote"));
    EXPECT_TRUE(live->isChecked());
    EXPECT_TRUE(live->isEnabled());
    EXPECT_EQ(note->text(),
              QStringLiteral("Live text can change as more speech is recognized. Leave this off to "
                             "insert the completed dictation when you release the key."));

    settings.setRecognitionMode(RecognitionMode::Multilingual);
    // The box shows what is in effect, not what is stored.
    EXPECT_FALSE(live->isChecked());
    EXPECT_FALSE(live->isEnabled());
    // Clearing the box from code must not be saved as the user's choice, or going back to Fast
    // could not restore it.
    EXPECT_TRUE(settings.liveTyping());
    EXPECT_EQ(note->text(),
              QStringLiteral("Multilingual recognition inserts the completed dictation when you release "
                             "the key. Choose Fast recognition to use live typing."));

    settings.setRecognitionMode(RecognitionMode::Fast);
    EXPECT_TRUE(live->isChecked());
    // Under Fast recognition the same change does count as a choice and is stored.
    live->setChecked(false);
    EXPECT_FALSE(settings.liveTyping());
}

// Tab stops once at the Clean-up levels, on the one chosen; the arrows
// choose another.
TEST_F(DictationPaneTest, TabReachesTheChosenCleanUpLevel)
{
    const KeyboardAccess access;
    const auto pane = makePane();
    ASSERT_TRUE(showActive(*pane));
    auto *off = pane->findChild<QPushButton *>(QStringLiteral("polish-off"));
    auto *light = pane->findChild<QPushButton *>(QStringLiteral("polish-light"));
    QPushButton *chosen = nullptr;
    for (QPushButton *segment : pane->findChildren<QPushButton *>()) {
        if (segment->objectName().startsWith(QStringLiteral("polish-")) && segment->isChecked())
            chosen = segment;
    }
    ASSERT_NE(chosen, nullptr);
    // If the first level were the chosen one, landing on it would not show whether Tab goes to the
    // chosen segment or just to the first.
    ASSERT_NE(chosen, off) << "the default level is not the first";
    // The first segment's predecessor lies outside the group, so one Tab from there has to enter
    // it.
    QWidget *before = tabStopBefore(*off);
    ASSERT_NE(before, nullptr);

    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(chosen->hasFocus());
    QTest::keyClick(chosen, Qt::Key_Tab);
    // One Tab leaves the whole group, and Shift-Tab comes back to the chosen segment and not to
    // the last one.
    EXPECT_FALSE(QApplication::focusWidget()->objectName().startsWith(QStringLiteral("polish-")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(chosen->hasFocus());

    // The focus moves with each press, so the key goes to whichever widget has it now. The limit
    // of 4 keeps the loop from running on if the arrows do nothing.
    for (int press = 0; press < 4 && !off->isChecked(); ++press)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_TRUE(off->hasFocus());
    EXPECT_EQ(settings.polishLevel(), PolishLevel::Off);
    QTest::keyClick(off, Qt::Key_Right);
    EXPECT_TRUE(light->hasFocus());
    // An arrow does more than move the focus: it chooses the level and stores it at once.
    EXPECT_EQ(settings.polishLevel(), PolishLevel::Light);
}

// The chosen clean-up level reads at a glance in both appearances: the
// brand's segmented control, its chosen segment filled with the tint.
TEST_F(DictationPaneTest, TheChosenCleanUpLevelStandsOutInBothAppearances)
{
    for (const Appearance &appearance : appearances()) {
        SCOPED_TRACE(appearance.name);
        // Has to come before the pane is built and to outlive it, so that the pane is built, drawn
        // and destroyed under one palette.
        const ScopedApplicationPalette palette(appearance.palette);
        const auto pane = makePane();
        pane->resize(700, 1600);
        pane->findChild<QPushButton *>(QStringLiteral("polish-standard"))->click();
        QApplication::processEvents();
        auto *chosen = pane->findChild<QPushButton *>(QStringLiteral("polish-standard"));
        auto *other = pane->findChild<QPushButton *>(QStringLiteral("polish-light"));
        ASSERT_TRUE(chosen->isChecked());
        // Compares the chosen segment with one that is not chosen; a ratio below 3 would be too
        // faint to tell them apart.
        EXPECT_GE(choiceContrast(*pane, *chosen, *other), 3.0);
    }
}

TEST_F(DictationPaneTest, TheCleanUpSegmentsAndHandsFreeNoteFollowTheStore)
{
    const auto pane = makePane();
    auto *description = pane->findChild<QLabel *>(QStringLiteral("polishDescription"));
    // Read before any click, so this is the text for the default level.
    EXPECT_EQ(description->text(),
              QStringLiteral("Also honors English “scratch that” corrections and your replacements."));
    pane->findChild<QPushButton *>(QStringLiteral("polish-off"))->click();
    EXPECT_EQ(settings.polishLevel(), PolishLevel::Off);
    EXPECT_EQ(description->text(), QStringLiteral("Exactly what you said, word for word."));
    pane->findChild<QPushButton *>(QStringLiteral("polish-light"))->click();
    EXPECT_EQ(description->text(),
              QStringLiteral("Removes English fillers when the language is clear, tidies spacing."));

    auto *handsFree = pane->findChild<QLabel *>(QStringLiteral("handsFreeNote"));
    EXPECT_EQ(handsFree->text(),
              QStringLiteral("Double-press Left ⌥ to keep listening. Press Esc when you're done to "
                             "insert your words."));
    // Changes the key through dictation and not through the recorder, so both the note and the
    // recorder's text have to follow from outside the pane.
    dictation.updateHotkey({KeyCode::RightOption, 0, true});
    EXPECT_EQ(handsFree->text(),
              QStringLiteral("Double-press Right ⌥ to keep listening. Press Esc when you're done to "
                             "insert your words."));
    EXPECT_EQ(pane->findChild<HotkeyRecorderView *>(QStringLiteral("dictationKey"))->text(), QStringLiteral("Right ⌥"));
}

} // namespace
} // namespace vrell::testing
