#pragma once

#include "AgentPlatform.h"

namespace vrell {

class AgentConfigInspector;
class AgentIntegrationInstaller;

// Adds the maker's connection and skills to one agent, or takes out what the
// receipt proves the maker's applications wrote for it, inside the shared
// lock. Bytes it cannot account for are never overwritten or deleted.
class AgentIntegrationSetup {
public:
    AgentIntegrationSetup(const AgentIntegrationInstaller &installer, const AgentConfigInspector &inspector);

    void install(AgentPlatform platform) const;
    // Returns at once when the receipt has no record for the platform.
    void remove(AgentPlatform platform) const;

private:
    void installLocked(AgentPlatform platform) const;
    void removeLocked(AgentPlatform platform) const;

    const AgentIntegrationInstaller &m_installer;
    const AgentConfigInspector &m_inspector;
};

} // namespace vrell
