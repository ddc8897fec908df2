#pragma once

#include "Hotkey/Hotkey.h"
#include "UI/MeetingNotes/MeetingCoachGuidanceSheet.h"

#include <QList>
#include <QMap>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace vrell {

class MeetingCoachSettingsSection;
class MeetingPreferencesCoordinating;
class SettingsStore;
class VelmoraIcon;
class WorkspaceCard;

// The "Meeting preferences" form of the meeting notes page. Each control
// stores one setting of the account first and then tells the coordinator;
// besides that it prepares the meeting model and hosts the coach's section.
// It keeps only the supported-apps disclosure and its own preparation run.
class MeetingSettingsView final : public QWidget {
    Q_OBJECT

public:
    struct Services {
        // The shortcut as the keyboard layout names it.
        std::function<QString(const Hotkey &)> hotkeyName;
        // Chooses the coach's reference files; the file dialog when absent.
        MeetingCoachGuidanceSheet::FileChooser chooseReferences;
    };

    // The 20 summary languages offered: (tag, name), in order.
    static const QList<std::pair<QString, QString>> &summaryLanguages();
    // The n of "Preparing locally… n%" for a reported progress.
    static int progressPercent(double progress);

    // Both outlive the pane.
    MeetingSettingsView(MeetingPreferencesCoordinating &coordinator, SettingsStore &settings, Services services = {},
                        QWidget *parent = nullptr);
    ~MeetingSettingsView() override;

    void refresh();
    void prepareModels();
    void cancelPreparation();

    bool showsApps() const { return m_showsApps; }
    bool hasPreparationTask() const { return m_preparationCancelled != nullptr; }
    const std::optional<QUuid> &preparationID() const { return m_preparationID; }
    bool busyLock() const;
    bool settingsLock() const;

    QCheckBox *meetingNotesSwitch() const { return m_enabled; }
    QLabel *busyFooter() const { return m_busyFooter; }
    QLabel *shortcutValue() const { return m_shortcutValue; }
    QLabel *shortcutProblem() const { return m_shortcutProblem; }
    // The model row's icon: a check when ready, else a download arrow.
    VelmoraIcon *modelIcon() const;
    QLabel *modelTitle() const { return m_modelTitle; }
    QPushButton *prepareButton() const { return m_prepare; }
    QPushButton *cancelButton() const { return m_cancel; }
    QWidget *progressRow() const { return m_progressRow; }
    QProgressBar *progressBar() const { return m_progressBar; }
    QLabel *progressText() const { return m_progressText; }
    QWidget *spinnerRow() const { return m_spinnerRow; }
    // The language model's download: bar, percentage and its cancel.
    QWidget *languageModelRow() const { return m_languageModelRow; }
    QProgressBar *languageModelBar() const { return m_languageModelBar; }
    QLabel *languageModelText() const { return m_languageModelText; }
    QPushButton *languageModelCancelButton() const { return m_languageModelCancel; }
    QLabel *preparationStatus() const { return m_preparationStatus; }
    QLabel *recognitionFooter() const { return m_recognitionFooter; }
    QWidget *callDetection() const { return m_callDetection; }
    QCheckBox *autoDetectSwitch() const { return m_autoDetect; }
    QToolButton *supportedAppsToggle() const { return m_appsToggle; }
    QList<QCheckBox *> appCheckboxes() const { return m_apps; }
    QWidget *recordings() const { return m_recordings; }
    QCheckBox *keepRecordingsSwitch() const { return m_keep; }
    QWidget *retentionRow() const { return m_retentionRow; }
    QSpinBox *retentionStepper() const { return m_retention; }
    QCheckBox *diarizationSwitch() const { return m_diarization; }
    QLabel *retentionFooter() const { return m_retentionFooter; }
    // Under the separation switch: why separation is not prepared.
    QLabel *separationUnavailable() const { return m_separationUnavailable; }
    QComboBox *languagePicker() const { return m_language; }
    QLabel *summariesFooter() const { return m_summariesFooter; }
    MeetingCoachSettingsSection *coachSection() const { return m_coachSection; }
    QLabel *calendarValue() const { return m_calendarValue; }
    QPushButton *disableCalendarButton() const { return m_disableCalendar; }
    QLabel *calendarFooter() const { return m_calendarFooter; }

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildEnabledSection();
    QWidget *buildKeyboardSection();
    QWidget *buildRecognitionSection();
    QWidget *buildLanguageModelRow(QWidget &card);
    QWidget *buildCallDetectionSection();
    QWidget *buildRecordingsSection();
    QWidget *buildSummariesSection();
    QWidget *buildCalendarSection();
    using BoolSetting = bool (SettingsStore::*)() const;
    // A switch with its title and description.
    QCheckBox *switchRow(WorkspaceCard &card, const QString &title, const QString &description);
    // A switch over one setting: shows `read`, stores with `write`, then
    // tells the coordinator.
    QCheckBox *settingSwitch(WorkspaceCard &card, const QString &title, const QString &description, BoolSetting read,
                             void (SettingsStore::*write)(bool));
    void cancelButtonClicked();
    void setAppEnabled(const QString &bundleID, bool enabled);
    void chooseSummaryLanguage(int index);
    void refreshLanguages();
    void settingStored();

    MeetingPreferencesCoordinating &m_coordinator;
    SettingsStore &m_settings;
    Services m_services;
    bool m_showsApps = false;
    std::shared_ptr<bool> m_preparationCancelled;
    std::optional<QUuid> m_preparationID;
    // The stored summary language the picker's entries were built for.
    std::optional<std::optional<QString>> m_languagesShown;

    QCheckBox *m_enabled = nullptr;
    QLabel *m_busyFooter = nullptr;
    QLabel *m_shortcutValue = nullptr;
    QLabel *m_shortcutProblem = nullptr;
    VelmoraIcon *m_readyIcon = nullptr;
    VelmoraIcon *m_missingIcon = nullptr;
    QLabel *m_modelTitle = nullptr;
    QPushButton *m_prepare = nullptr;
    QPushButton *m_cancel = nullptr;
    QWidget *m_progressRow = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_progressText = nullptr;
    QWidget *m_spinnerRow = nullptr;
    QWidget *m_languageModelRow = nullptr;
    QProgressBar *m_languageModelBar = nullptr;
    QLabel *m_languageModelText = nullptr;
    QPushButton *m_languageModelCancel = nullptr;
    QLabel *m_preparationStatus = nullptr;
    QLabel *m_recognitionFooter = nullptr;
    QWidget *m_callDetection = nullptr;
    QCheckBox *m_autoDetect = nullptr;
    QToolButton *m_appsToggle = nullptr;
    QWidget *m_appsBox = nullptr;
    QList<QCheckBox *> m_apps;
    QWidget *m_recordings = nullptr;
    QCheckBox *m_keep = nullptr;
    QWidget *m_retentionRow = nullptr;
    QSpinBox *m_retention = nullptr;
    QCheckBox *m_diarization = nullptr;
    QLabel *m_separationUnavailable = nullptr;
    QLabel *m_retentionFooter = nullptr;
    QComboBox *m_language = nullptr;
    QLabel *m_summariesFooter = nullptr;
    MeetingCoachSettingsSection *m_coachSection = nullptr;
    QLabel *m_calendarValue = nullptr;
    QPushButton *m_disableCalendar = nullptr;
    QLabel *m_calendarFooter = nullptr;
    QList<std::pair<QCheckBox *, BoolSetting>> m_switches;
};

} // namespace vrell
