#pragma once

#include "AgentIntegrations/AgentPlatform.h"
#include "UI/Brand/DestructiveConfirmation.h"

#include <QWidget>
#include <map>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vrell {

class AgentIntegrationsModel;
class AgentPlatformRow;

// The page on which the user adds the maker's connection and skills to the
// coding agents, sees each agent's state and removes a managed setup. It
// draws everything from the model, which the host keeps alive longer than
// the page. In onboarding it neither scrolls nor pads itself and ends with
// a note pointing to the settings.
class AgentIntegrationsPage final : public QWidget {
    Q_OBJECT

public:
    AgentIntegrationsPage(AgentIntegrationsModel &model, bool onboarding, QWidget *parent = nullptr);

    AgentPlatformRow *row(AgentPlatform platform) const { return m_rows.at(platform); }
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *refreshButton() const { return m_refresh; }
    QProgressBar *progress() const { return m_progress; }
    QLabel *messageLabel() const { return m_message; }
    QToolButton *managedToggle() const { return m_managedToggle; }
    // The "Remove…" button of a managed agent, when it is listed.
    QPushButton *removeButton(AgentPlatform platform) const;
    // The open removal confirmation, if any.
    DestructiveConfirmation *removalConfirmation() const { return m_confirmation; }
    // The removal confirmation for `platform`, not yet shown.
    static DestructiveConfirmation *makeRemovalConfirmation(AgentPlatform platform, QWidget *parent);

signals:
    // Each change of the model's busy flag, for a flow that frames the page.
    void busyChanged(bool busy);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildContent(bool onboarding);
    void showModel();
    void updateManaged();
    void confirmRemoval(AgentPlatform platform);

    AgentIntegrationsModel &m_model;
    std::map<AgentPlatform, AgentPlatformRow *> m_rows;
    QPushButton *m_primary = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_refresh = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_managed = nullptr;
    QToolButton *m_managedToggle = nullptr;
    QWidget *m_managedList = nullptr;
    QVBoxLayout *m_managedRows = nullptr;
    std::map<AgentPlatform, QPushButton *> m_removeButtons;
    DestructiveConfirmation *m_confirmation = nullptr;
};

} // namespace vrell
