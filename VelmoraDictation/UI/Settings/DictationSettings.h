#pragma once

#include "Audio/AudioInputDevice.h"

#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;

namespace vrell {

class HotkeyRecorderView;
class SegmentedControl;
struct Hotkey;
class SettingsDesktop;
class SettingsDictation;

// The "Dictation" page: recognition, the dictation key and hands-free mode,
// the meeting shortcut, the microphone and the start sound, clean-up and
// spoken punctuation, and live typing. Toggles and pickers write the
// settings store directly; the two keys go through the controller.
class DictationSettings final : public QWidget {
    Q_OBJECT

public:
    static inline const QString unavailableMicrophone = QStringLiteral("Selected microphone unavailable");
    static inline const QString pausedNote = QStringLiteral(
        "The meeting shortcut is paused until this conflict is resolved. Your dictation key still works.");

    // Both must outlive the page.
    DictationSettings(SettingsDictation &dictation, SettingsDesktop &desktop, QWidget *parent = nullptr);

    const std::vector<AudioInputDevice> &devices() const { return m_devices; }
    const std::optional<QString> &meetingShortcutCaptureProblem() const { return m_captureProblem; }
    // Reads the microphones again.
    void refreshDevices();
    // What the meeting shortcut recorder does with a captured key.
    void meetingHotkeyCaptured(const Hotkey &hotkey);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void refreshMicrophones();

    SettingsDictation &m_dictation;
    SettingsDesktop &m_desktop;
    std::vector<AudioInputDevice> m_devices;
    std::optional<QString> m_captureProblem;

    HotkeyRecorderView *m_dictationKey;
    QCheckBox *m_handsFree;
    QLabel *m_handsFreeNote;
    QCheckBox *m_meetingEnabled;
    HotkeyRecorderView *m_meetingKey;
    QLabel *m_problem;
    QLabel *m_paused;
    QComboBox *m_microphone;
    QCheckBox *m_soundCues;
    SegmentedControl *m_polish;
    QLabel *m_polishDescription;
    QCheckBox *m_spokenPunctuation;
    QCheckBox *m_liveTyping;
    QLabel *m_liveTypingNote;
};

} // namespace vrell
