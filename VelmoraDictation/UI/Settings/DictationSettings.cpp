/*
 * Builds the Dictation settings page and keeps it in step with the stored settings. The
 * constructor makes the controls once; most write straight to SettingsStore, while new shortcuts
 * go through SettingsDictation. Changes in either object come back as signals to refresh(), which
 * reads everything again and sets the controls, with signals blocked on those whose handlers would
 * write the value back. Microphones take a second path: refreshDevices() asks the desktop for the
 * device list, and refreshMicrophones() merges that kept list with the stored choice.
 */
#include "DictationSettings.h"

#include "Hotkey/MeetingShortcut.h"
#include "HotkeyRecorderView.h"
#include "RecognitionSettingsView.h"
#include "SettingsDesktop.h"
#include "SettingsDictation.h"
#include "SettingsWidgets.h"
#include "Support/SettingsStore.h"
#include "UI/Brand/SegmentedControl.h"
#include "UI/Brand/VelmoraIcon.h"
#include "UI/Brand/WorkspaceCard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vrell {

using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;

namespace {

QString polishTitle(PolishLevel level)
{
    // With no default case, a compiler can warn when a level is added without a title. The empty
    // string after the switch answers a value outside the enumeration.
    switch (level) {
    case PolishLevel::Off:
        return QStringLiteral("Off");
    case PolishLevel::Light:
        return QStringLiteral("Light");
    case PolishLevel::Standard:
        return QStringLiteral("Standard");
    }
    return {};
}

// The sentence under the Clean-up control for the chosen level. A new level needs a case here as
// well as in polishTitle().
QString polishDescription(PolishLevel level)
{
    switch (level) {
    case PolishLevel::Off:
        return QStringLiteral("Exactly what you said, word for word.");
    case PolishLevel::Light:
        return QStringLiteral("Removes English fillers when the language is clear, tidies spacing.");
    case PolishLevel::Standard:
        return QStringLiteral("Also honors English “scratch that” corrections and your replacements.");
    }
    return {};
}

// A row with its title on the left and the control at the right end. The layout comes back without
// an owner, so the caller must add it to another layout; the title's label belongs to `parent`,
// and the control keeps the parent it has.
QHBoxLayout *labelled(const QString &title, QWidget *control, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    // The stretch factor of 1 gives the title all spare width, which holds the control at the
    // right.
    row->addWidget(text(title, Style::body, false, parent), 1);
    row->addWidget(control);
    return row;
}

} // namespace

DictationSettings::DictationSettings(SettingsDictation &dictation, SettingsDesktop &desktop, QWidget *parent)
    : QWidget(parent)
    , m_dictation(dictation)
    , m_desktop(desktop)
{
    // The handlers below capture this reference, and so refer to the store itself rather than to
    // this local name. The store must outlive the page.
    SettingsStore &settings = dictation.settings();
    QVBoxLayout *column = &SettingsWidgets::headedPage(*this, QStringLiteral("Dictation"),
                                                       QStringLiteral("Choose how to talk and how your words appear."));
    QWidget *page = column->parentWidget();
    column->addWidget(new RecognitionSettingsView(dictation, true, {}, page));

    // Shared by both recorders. As captureChanged sets the very flag that is read here, a capture
    // in one recorder keeps the other from starting.
    const auto canBegin = [this] { return m_dictation.canChangeShortcuts() && !m_dictation.isCapturingShortcut(); };
    const auto captureChanged = [this](bool capturing) { m_dictation.setCapturingShortcut(capturing); };

    auto *keyCard = new WorkspaceCard(QStringLiteral("Your dictation key"), page);
    m_dictationKey = new HotkeyRecorderView(
        {captureChanged, canBegin, [this](const Hotkey &hotkey) { m_dictation.updateHotkey(hotkey); }}, keyCard);
    m_dictationKey->setObjectName(QStringLiteral("dictationKey"));
    // Decided once, when the page is built: refresh() does not ask again whether the key must be a
    // chord.
    m_dictationKey->setKeys(dictation.dictationKeyMustBeChord() ? KeyCaptureWindow::Keys::chords
                                                                : KeyCaptureWindow::Keys::any);
    keyCard->contentLayout()->addLayout(
        labelled(QStringLiteral("Hold to talk, release to insert"), m_dictationKey, keyCard));
    // The recorder's note is a widget of its own, placed here on a separate row below the
    // recorder.
    keyCard->addContent(m_dictationKey->note());
    keyCard->addContent(
        text(QStringLiteral("Click the key to change it. Press Esc while holding it to cancel a dictation."),
             Style::callout, true, keyCard));
    keyCard->addContent(SettingsWidgets::divider(keyCard));
    m_handsFree = new QCheckBox(QStringLiteral("Hands-free mode"), keyCard);
    connect(m_handsFree, &QCheckBox::toggled, this, [&settings](bool on) { settings.setHandsFree(on); });
    keyCard->addContent(m_handsFree);
    // Left empty because the text names the dictation key; refresh() writes it and rewrites it
    // when the key changes.
    m_handsFreeNote = text({}, Style::callout, true, keyCard);
    m_handsFreeNote->setObjectName(QStringLiteral("handsFreeNote"));
    keyCard->addContent(m_handsFreeNote);
    column->addWidget(keyCard);

    auto *meetingCard = new WorkspaceCard(QStringLiteral("Meeting notes shortcut"), page);
    m_meetingEnabled = new QCheckBox(QStringLiteral("Use a global meeting shortcut"), meetingCard);
    m_meetingEnabled->setObjectName(QStringLiteral("meetingShortcutEnabled"));
    connect(m_meetingEnabled, &QCheckBox::toggled, this,
            [&settings](bool on) { settings.setMeetingShortcutEnabled(on); });
    meetingCard->addContent(m_meetingEnabled);
    // Switched off, the meeting shortcut's recorder stays still.
    const auto canBeginMeeting = [this, canBegin] {
        return canBegin() && m_dictation.settings().meetingShortcutEnabled();
    };
    // A captured key is not stored directly as the dictation key is: meetingHotkeyCaptured() first
    // checks it against the dictation key.
    m_meetingKey = new HotkeyRecorderView(
        {captureChanged, canBeginMeeting, [this](const Hotkey &hotkey) { meetingHotkeyCaptured(hotkey); }},
        meetingCard);
    m_meetingKey->setObjectName(QStringLiteral("meetingKey"));
    meetingCard->contentLayout()->addLayout(
        labelled(QStringLiteral("Ask to start · press again to stop recording"), m_meetingKey, meetingCard));
    m_problem = text({}, Style::callout, false, meetingCard);
    m_problem->setObjectName(QStringLiteral("meetingProblem"));
    SettingsWidgets::setForeground(*m_problem, QColor(0xE0, 0x7A, 0x10));
    meetingCard->addContent(m_problem);
    m_paused = text(pausedNote, Style::callout, true, meetingCard);
    m_paused->setObjectName(QStringLiteral("meetingPaused"));
    meetingCard->addContent(m_paused);
    meetingCard->addContent(text(QStringLiteral("Always asks before recording. Pressing it again on the confirmation "
                                                "keeps that confirmation open. Finish dictation or Osmet narration "
                                                "first."),
                                 Style::callout, true, meetingCard));
    meetingCard->addContent(text(QStringLiteral("Choose Control or Command with a key. Vrell checks conflicts with "
                                                "your dictation key; shortcuts in other apps or macOS may still use "
                                                "the same combination."),
                                 Style::caption2, true, meetingCard));
    column->addWidget(meetingCard);

    auto *microphoneCard = new WorkspaceCard(QStringLiteral("Microphone"), page);
    auto *inputRow = new QHBoxLayout;
    inputRow->addWidget(text(QStringLiteral("Input"), Style::body, false, microphoneCard));
    m_microphone = new QComboBox(microphoneCard);
    m_microphone->setObjectName(QStringLiteral("microphone"));
    // activated() comes only from the user's choice, not from setCurrentIndex(), so filling the
    // list never changes the setting. "System default" carries an invalid QVariant, which is
    // stored as no microphone at all; any other entry stores its uid.
    connect(m_microphone, &QComboBox::activated, this, [this, &settings](int index) {
        const QVariant uid = m_microphone->itemData(index);
        settings.setMicrophoneUID(uid.isValid() ? std::optional<QString>(uid.toString()) : std::nullopt);
    });
    inputRow->addWidget(m_microphone, 1);
    auto *refreshButton = new QToolButton(microphoneCard);
    refreshButton->setObjectName(QStringLiteral("refreshMicrophones"));
    refreshButton->setToolTip(QStringLiteral("Refresh microphones"));
    refreshButton->setAccessibleName(QStringLiteral("Refresh microphones"));
    refreshButton->setAutoRaise(true);
    auto *refreshLayout = new QHBoxLayout(refreshButton);
    refreshLayout->setContentsMargins(4, 4, 4, 4);
    refreshLayout->addWidget(
        new VelmoraIcon(PhosphorGlyph::arrowClockwise, PhosphorWeight::regular, 16, refreshButton));
    // The icon is a child widget, which a tool button leaves out of its own size hint, so the size
    // is set by hand: 28 less two margins of 4 leaves 20 pixels for the 16-pixel icon.
    refreshButton->setFixedSize(28, 28);
    connect(refreshButton, &QToolButton::clicked, this, &DictationSettings::refreshDevices);
    inputRow->addWidget(refreshButton);
    microphoneCard->contentLayout()->addLayout(inputRow);
    m_soundCues = new QCheckBox(QStringLiteral("Play a sound when recording starts"), microphoneCard);
    connect(m_soundCues, &QCheckBox::toggled, this, [&settings](bool on) { settings.setSoundCues(on); });
    microphoneCard->addContent(m_soundCues);
    column->addWidget(microphoneCard);

    auto *formatCard = new WorkspaceCard(QStringLiteral("Text formatting"), page);
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    segments->addWidget(text(QStringLiteral("Clean-up"), Style::body, false, formatCard));
    segments->addStretch();
    m_polish = new SegmentedControl(formatCard);
    m_polish->setObjectName(QStringLiteral("polishLevel"));
    m_polish->setAccessibleName(QStringLiteral("Clean-up"));
    // Segments are added in the order of allCases, so a segment's index is also its level's
    // position there. The handler below and refresh() both rely on this.
    for (PolishLevel level : PolishLevels::allCases) {
        SegmentButton *segment = m_polish->addSegment(polishTitle(level));
        segment->setObjectName(QStringLiteral("polish-") + PolishLevels::rawValue(level));
    }
    segments->addWidget(m_polish);
    connect(m_polish, &SegmentedControl::segmentChosen, this, [&settings](int index) {
        // The index must come from a segment added above; the array access does not check it.
        settings.setPolishLevel(PolishLevels::allCases[static_cast<std::size_t>(index)]);
    });
    formatCard->contentLayout()->addLayout(segments);
    m_polishDescription = text({}, Style::callout, true, formatCard);
    m_polishDescription->setObjectName(QStringLiteral("polishDescription"));
    formatCard->addContent(m_polishDescription);
    formatCard->addContent(SettingsWidgets::divider(formatCard));
    m_spokenPunctuation = new QCheckBox(QStringLiteral("Spoken punctuation"), formatCard);
    connect(m_spokenPunctuation, &QCheckBox::toggled, this,
            [&settings](bool on) { settings.setSpokenPunctuation(on); });
    formatCard->addContent(m_spokenPunctuation);
    formatCard->addContent(text(QStringLiteral("Say “comma”, “period”, “question mark”, “new line” or “new paragraph” "
                                               "to format your text. Turn this off when you want those words written "
                                               "literally."),
                                Style::callout, true, formatCard));
    column->addWidget(formatCard);

    auto *liveCard = new WorkspaceCard(QStringLiteral("Live typing · Experimental"), page);
    m_liveTyping = new QCheckBox(QStringLiteral("Show words while I speak"), liveCard);
    m_liveTyping->setObjectName(QStringLiteral("liveTyping"));
    connect(m_liveTyping, &QCheckBox::toggled, this, [&settings](bool on) { settings.setLiveTyping(on); });
    liveCard->addContent(m_liveTyping);
    m_liveTypingNote = text({}, Style::callout, true, liveCard);
    m_liveTypingNote->setObjectName(QStringLiteral("liveTypingNote"));
    liveCard->addContent(m_liveTypingNote);
    column->addWidget(liveCard);
    column->addStretch();

    // Connected after all controls exist, since refresh() touches nearly every one of them. The
    // call that follows shows the stored values for the first time.
    connect(&m_dictation, &SettingsDictation::stateChanged, this, &DictationSettings::refresh);
    connect(&settings, &SettingsStore::changed, this, &DictationSettings::refresh);
    refresh();
}

void DictationSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Devices may have come or gone while the page was hidden, so the list is read again each time
    // it is shown.
    refreshDevices();
}

void DictationSettings::refreshDevices()
{
    // The only place where the desktop is asked for devices. refresh() works from this kept list,
    // so a change of some other setting does not query the hardware.
    m_devices = m_desktop.inputDevices();
    refreshMicrophones();
}

void DictationSettings::meetingHotkeyCaptured(const Hotkey &hotkey)
{
    // The outcome replaces that of the previous capture, so an accepted shortcut also clears an
    // earlier message.
    m_captureProblem = MeetingShortcut::problem(hotkey, m_dictation.settings().hotkey());
    if (!m_captureProblem)
        m_dictation.updateMeetingHotkey(hotkey);
    // A rejected key changes no setting and so brings no signal; without this call its message
    // would not appear.
    refresh();
}

// Rebuilds the list from the kept devices and the stored choice. With "Desk Mic" chosen but only
// "Built-in" plugged in, the entries are the system default, "Built-in" and the unavailable entry,
// and index 2 is selected.
void DictationSettings::refreshMicrophones()
{
    const std::optional<QString> &chosen = m_dictation.settings().microphoneUID();
    // Clearing and refilling moves the current index several times; none of those steps should be
    // reported as a choice.
    const QSignalBlocker block(m_microphone);
    m_microphone->clear();
    m_microphone->addItem(QStringLiteral("System default"), QVariant());
    bool listed = false;
    for (const AudioInputDevice &device : m_devices) {
        m_microphone->addItem(device.name, device.uid);
        // Compared by uid and not by name, because the uid is what the setting holds.
        listed = listed || (chosen && device.uid == *chosen);
    }
    // A chosen microphone that is not plugged in is kept, and shown as such.
    if (chosen && !listed)
        m_microphone->addItem(unavailableMicrophone, *chosen);
    // A chosen uid is always found, as the lines above add it when no device has it. Without a
    // choice, index 0 is the system default.
    m_microphone->setCurrentIndex(chosen ? m_microphone->findData(*chosen) : 0);
}

// Brings the controls in line with the settings. It runs after every change, including those made
// on this page: a click on a box stores the value, the store reports the change, and this method
// sets the box again.
void DictationSettings::refresh()
{
    const SettingsStore &settings = m_dictation.settings();
    const bool canChangeShortcuts = m_dictation.canChangeShortcuts();
    m_dictationKey->setHotkey(settings.hotkey(), m_dictation.displayName(settings.hotkey()));
    m_meetingKey->setHotkey(settings.meetingHotkey(), m_dictation.displayName(settings.meetingHotkey()));

    // Stays in force until the method returns, as do the other blockers here. Without them
    // setChecked() would emit toggled() and write to the store in the middle of a refresh.
    const QSignalBlocker blockHandsFree(m_handsFree);
    m_handsFree->setChecked(settings.handsFree());
    m_handsFreeNote->setText(QStringLiteral("Double-press ") + m_dictation.displayName(settings.hotkey())
                             + QStringLiteral(" to keep listening. Press Esc when you're done to insert your words."));

    const QSignalBlocker blockMeeting(m_meetingEnabled);
    m_meetingEnabled->setChecked(settings.meetingShortcutEnabled());
    m_meetingEnabled->setEnabled(canChangeShortcuts);
    // Checks the stored pair each time, because a meeting shortcut that was accepted can clash
    // later, when the dictation key is changed to match it.
    const std::optional<QString> conflict = MeetingShortcut::problem(settings.meetingHotkey(), settings.hotkey());
    // A message about the key just tried comes before one about the stored shortcut.
    const std::optional<QString> problem = m_captureProblem ? m_captureProblem : conflict;
    m_problem->setText(problem.value_or(QString()));
    m_problem->setVisible(problem.has_value());
    // Depends on the stored shortcut alone: a rejected capture leaves the old one in place, so it
    // is no reason to show the paused note.
    m_paused->setVisible(settings.meetingShortcutEnabled() && conflict.has_value());

    refreshMicrophones();
    const QSignalBlocker blockCues(m_soundCues);
    m_soundCues->setChecked(settings.soundCues());

    const auto &levels = PolishLevels::allCases;
    // Turns the level into its position in allCases, the reverse of the lookup in the segment
    // handler: the second level listed gives index 1.
    m_polish->setCurrentIndex(
        static_cast<int>(std::find(levels.begin(), levels.end(), settings.polishLevel()) - levels.begin()));
    m_polishDescription->setText(polishDescription(settings.polishLevel()));
    const QSignalBlocker blockPunctuation(m_spokenPunctuation);
    m_spokenPunctuation->setChecked(settings.spokenPunctuation());

    const bool fast = settings.recognitionMode() == RecognitionMode::Fast;
    const QSignalBlocker blockLive(m_liveTyping);
    // Under Multilingual recognition the box shows off, but the stored choice is untouched: with
    // live typing on, a switch to Multilingual clears the box and a return to Fast ticks it again.
    // This needs the blocker above, or the cleared box would store "off".
    m_liveTyping->setChecked(fast && settings.liveTyping());
    m_liveTyping->setEnabled(fast);
    m_liveTypingNote->setText(fast ? QStringLiteral("Live text can change as more speech is recognized. Leave this off "
                                                    "to insert the completed dictation when you release the key.")
                                   : QStringLiteral("Multilingual recognition inserts the completed dictation when you "
                                                    "release the key. Choose Fast recognition to use live typing."));
}

} // namespace vrell
