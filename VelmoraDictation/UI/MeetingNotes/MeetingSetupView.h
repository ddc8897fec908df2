#pragma once

#include "MeetingSetupModel.h"

#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace vrell {

class MeetingNotesCoordinating;
class SettingsStore;
class VelmoraLabel;

// What the setup sheet reaches beyond the coordinator and the settings.
struct MeetingSetupServices {
    // How the permission rows read, request and open their settings.
    MeetingSetupModel::Access access;
    // Why the on-device language model cannot write summaries now; none
    // while it can.
    std::function<std::optional<QString>()> languageModelUnavailable;
};

// The sheet "Set up meeting notes": the switch that enables meeting notes,
// the microphone, the local recognition model, what Mac audio means, the
// optional calendar and reminders connections and the language model, each
// with its state and at most one action. Opening it records, tests and asks
// nothing; every request is a button the user presses. The footer records
// that the setup was reviewed, completed or for later, and hands control
// back to the host. Main thread only.
class MeetingSetupView final : public QWidget {
    Q_OBJECT

public:
    static inline const QString cancelledText = QStringLiteral(
        "Model preparation was cancelled. Choose Prepare when you\u2019re ready to continue.");
    static inline const QString readyText = QStringLiteral("Local meeting recognition is ready.");

    // `onFinished` is called when the user finishes or postpones the setup;
    // the host then closes the sheet.
    MeetingSetupView(MeetingNotesCoordinating &coordinator, SettingsStore &settings, std::function<bool()> isAuthorized,
                     std::function<void()> onFinished, MeetingSetupServices services, QWidget *parent = nullptr);
    ~MeetingSetupView() override;

    // Meeting notes on, the model ready and the microphone granted.
    bool isReady() const;
    MeetingSetupModel &access() const { return *m_access; }
    const std::optional<QString> &preparationMessage() const { return m_preparationMessage; }
    bool isWaitingForPreparation() const { return m_preparationID.has_value(); }

    // Parts, for tests and the gallery.
    QCheckBox *enableSwitch() const { return m_enable; }
    QPushButton *permissionButton(MeetingSetupPermission permission) const;
    VelmoraLabel *permissionReady(MeetingSetupPermission permission) const;
    QProgressBar *permissionSpinner(MeetingSetupPermission permission) const;
    QLabel *recognitionDetail() const { return m_recognitionDetail; }
    QPushButton *prepareButton() const { return m_prepare; }
    QPushButton *cancelButton() const { return m_cancel; }
    VelmoraLabel *recognitionReady() const { return m_recognitionReady; }
    QProgressBar *preparationProgress() const { return m_progress; }
    QLabel *languageModelDetail() const { return m_languageModelDetail; }
    QPushButton *openSystemSettingsButton() const { return m_openSystemSettings; }
    QPushButton *languageModelCancelButton() const { return m_languageModelCancel; }
    QProgressBar *languageModelProgress() const { return m_languageModelProgress; }
    QLabel *messageLabel() const { return m_message; }
    QPushButton *notNowButton() const { return m_notNow; }
    QPushButton *doneButton() const { return m_done; }
    QTimer &permissionRefresh() { return m_permissionRefresh; }

    void notNow();
    void finish();
    void prepareModels();
    void cancelSetup();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct PermissionRow {
        QProgressBar *spinner = nullptr;
        VelmoraLabel *ready = nullptr;
        QPushButton *action = nullptr;
    };

    MeetingSetupModel *makeAccess();
    QWidget *buildHeader();
    QWidget *buildContent();
    QWidget *buildFooter();
    QWidget *permissionRow(MeetingSetupPermission permission, const QString &detail);
    QWidget *recognitionRow();
    QWidget *languageModelRow();
    void refresh();
    void refreshPermissionRow(MeetingSetupPermission permission);
    void setMeetingNotesEnabled(bool enabled);
    void cancelPreparation();
    void preparationEnded(const QUuid &id);
    void disappear();

    MeetingNotesCoordinating &m_coordinator;
    SettingsStore &m_settings;
    std::function<bool()> m_isAuthorized;
    std::function<void()> m_onFinished;
    MeetingSetupServices m_services;
    MeetingSetupModel *m_access = nullptr;
    std::optional<QUuid> m_preparationID;
    std::optional<QString> m_preparationMessage;
    QTimer m_permissionRefresh;
    bool m_gone = false;

    QCheckBox *m_enable = nullptr;
    std::map<MeetingSetupPermission, PermissionRow> m_rows;
    QLabel *m_recognitionDetail = nullptr;
    QPushButton *m_prepare = nullptr;
    QPushButton *m_cancel = nullptr;
    VelmoraLabel *m_recognitionReady = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_languageModelDetail = nullptr;
    QPushButton *m_openSystemSettings = nullptr;
    QPushButton *m_languageModelCancel = nullptr;
    QProgressBar *m_languageModelProgress = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_notNow = nullptr;
    QPushButton *m_done = nullptr;
};

} // namespace vrell
