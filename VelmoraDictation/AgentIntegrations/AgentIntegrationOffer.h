#pragma once

#include "AgentIntegrationsModel.h"

#include <functional>

class QObject;

namespace vrell {

// The first-run setup's two questions about the agent integration offer,
// each asked of an installer built afresh on a background thread: reading
// the receipt and the agents' files can take long (a large agent
// configuration). The answer runs on the main thread while `context`
// exists; an installer that cannot be built, or a failing call, counts as
// "not dismissed" and "nothing recorded".
namespace AgentIntegrationOffer {

void askWhetherDismissed(const AgentIntegrationsModel::InstallerFactory &makeInstaller, QObject &context,
                         std::function<void(bool dismissed)> answered);
void dismiss(const AgentIntegrationsModel::InstallerFactory &makeInstaller, QObject &context,
             std::function<void()> done);

} // namespace AgentIntegrationOffer

} // namespace vrell
