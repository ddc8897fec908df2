/*
 * Builds the agent integrations page around a model that the page then owns, and mirrors the
 * page's busy state into the onboarding view.
 */
#include "OnboardingView.h"

#include "UI/Windows/AgentIntegrationsPage.h"

namespace vrell {

QWidget *OnboardingView::buildIntegrations()
{
    auto *model = new AgentIntegrationsModel(m_arguments.makeInstaller);
    auto *page = new AgentIntegrationsPage(*model, true);
    model->setParent(page);
    connect(page, &AgentIntegrationsPage::busyChanged, this, [this](bool busy) {
        m_agentSetupBusy = busy;
        refresh();
    });
    return page;
}

} // namespace vrell
