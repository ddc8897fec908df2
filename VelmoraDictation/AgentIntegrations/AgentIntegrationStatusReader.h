#pragma once

#include "AgentIntegrationStatus.h"

#include <vector>

namespace vrell {

class AgentConfigInspector;
class AgentIntegrationInstaller;

// Judges, for each agent, in which state the maker's connection and skills
// are. It only reads and never fails: a problem with one agent becomes that
// agent's review status.
class AgentIntegrationStatusReader {
public:
    AgentIntegrationStatusReader(const AgentIntegrationInstaller &installer, const AgentConfigInspector &inspector);

    // One status per platform, in platform order.
    std::vector<AgentIntegrationStatus> statuses() const;

private:
    AgentIntegrationStatus judge(AgentPlatform platform) const;

    const AgentIntegrationInstaller &m_installer;
    const AgentConfigInspector &m_inspector;
};

} // namespace vrell
