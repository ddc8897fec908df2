#pragma once

#include "AgentIntegrations/AgentIntegrationStatus.h"
#include "UI/Brand/PhosphorGlyph.h"

#include <QWidget>
#include <optional>

class QCheckBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace vrell {

class AgentIntegrationsModel;

// One agent on the integrations page: logo, checkbox, state badge, the
// status's detail and version lines, and the sign-in or setup steps.
class AgentPlatformRow final : public QWidget {
    Q_OBJECT

public:
    AgentPlatformRow(AgentPlatform platform, AgentIntegrationsModel &model, QWidget *parent = nullptr);

    // Shows the model's current status of the agent, or "Checking…".
    void showStatus();

    QCheckBox *checkBox() const { return m_checkBox; }
    QString badgeText() const { return m_badgeText; }
    QLabel *detailLabel() const { return m_detail; }
    QLabel *versionLabel() const { return m_version; }
    QToolButton *stepsToggle() const { return m_stepsToggle; }
    // The texts inside the steps group, top to bottom.
    QStringList stepTexts() const;

private:
    void showBadge(const QString &text, PhosphorGlyph glyph, const QColor &colour);
    void showSteps(const AgentIntegrationStatus &status);

    AgentPlatform m_platform;
    AgentIntegrationsModel &m_model;
    QCheckBox *m_checkBox;
    QWidget *m_badge;
    QString m_badgeText;
    QLabel *m_detail;
    QLabel *m_version;
    QToolButton *m_stepsToggle;
    QWidget *m_steps;
    QVBoxLayout *m_stepsLayout;
};

} // namespace vrell
