#pragma once

#include <QWidget>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vrell {

class FirstFittingStack;
class MeetingNotesCoordinating;
class TextClipboard;
class VelmoraIcon;

// The card of the meeting in progress on the meeting-notes page: the offer
// with its consent controls, setup, the recording with its time, meters and
// Stop, and finishing. It reads everything from the coordinator; refresh()
// brings it up to date.
class LiveMeetingCard final : public QWidget {
    Q_OBJECT

public:
    static inline const QString consentMessage = QStringLiteral(
        "I\u2019d like to take meeting notes using Velmora Vrell. Audio and transcription stay on my "
        "Mac. Please let me know if you don\u2019t want me to record this conversation.");

    LiveMeetingCard(MeetingNotesCoordinating &coordinator, TextClipboard &clipboard, bool increasedContrast,
                    QWidget *parent = nullptr);

    void refresh();
    // Restyles the level meters for the contrast preference.
    void setIncreasedContrast(bool increasedContrast);
    bool increasedContrast() const { return m_increasedContrast; }

    // The card's title for the coordinator's phase.
    static QString liveTitle(const MeetingNotesCoordinating &coordinator);
    // What a meter shows of a level: 0…1, nothing for values that are not
    // positive and finite.
    static double meterValue(float level);
    // Setup progress within 0…1; a value that is not finite shows as 0.
    static double progressValue(double progress);

    // Copies the consent message; marks it copied only once it is on the clipboard.
    void copyConsentMessage();

    QLabel *titleLabel() const { return m_title; }
    QLabel *elapsedLabel() const { return m_elapsed; }
    QPushButton *stopButton() const { return m_stop; }
    QLabel *explanationLabel() const { return m_explanation; }
    FirstFittingStack *consentControls() const { return m_consent; }
    // The buttons of the arrangement shown now.
    QPushButton *copyButton() const;
    QPushButton *declineButton() const;
    QPushButton *acceptButton() const;
    QWidget *setupHint() const { return m_setupHint; }
    QPushButton *openModelSetupButton() const { return m_openSetup; }
    QLabel *blockedLabel() const { return m_blocked; }
    QLabel *preparingLabel() const { return m_preparingText; }
    QProgressBar *preparationProgress() const { return m_preparationProgress; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *meterLabel(int index) const { return m_meterLabels[index]; }
    QProgressBar *meter(int index) const { return m_meters[index]; }
    QWidget *pausedNote() const { return m_paused; }
    QLabel *statusLabel() const { return m_status; }

signals:
    void openModelSetupRequested();

private:
    struct ConsentRow {
        QPushButton *copy = nullptr;
        QPushButton *decline = nullptr;
        QPushButton *accept = nullptr;
    };

    QWidget *buildConsentArrangement(ConsentRow &row, bool stacked);
    QWidget *buildMeter(int index);
    int shownArrangement() const;
    void accept();
    void cancelSetup();

    MeetingNotesCoordinating &m_coordinator;
    TextClipboard &m_clipboard;
    bool m_increasedContrast;

    QProgressBar *m_spinner;
    VelmoraIcon *m_microphone;
    VelmoraIcon *m_notebook;
    QLabel *m_title;
    QLabel *m_elapsed;
    QPushButton *m_stop;

    QWidget *m_offered;
    QLabel *m_explanation;
    FirstFittingStack *m_consent;
    ConsentRow m_rows[2];
    QWidget *m_setupHint;
    QPushButton *m_openSetup;
    QLabel *m_blocked;

    QWidget *m_preparing;
    QLabel *m_preparingText;
    QProgressBar *m_preparationProgress;
    QPushButton *m_cancel;

    QWidget *m_recording;
    QLabel *m_meterLabels[2] = {};
    QProgressBar *m_meters[2] = {};
    QWidget *m_meterBoxes[2] = {};
    QWidget *m_paused;
    QLabel *m_pausedText;

    QLabel *m_status;
};

} // namespace vrell
