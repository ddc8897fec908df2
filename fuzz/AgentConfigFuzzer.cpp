#include "AgentIntegrations/AgentConfigInspector.h"
#include "AgentIntegrations/AgentIntegrationInstaller.h"
#include "AgentIntegrations/AgentIntegrationsBundledSkills.h"
#include "FuzzInput.h"
#include "JsonReader.h"

#include <QTemporaryDir>

using namespace vrell;

namespace {

std::optional<AgentConfig> inspected(const AgentIntegrationInstaller &installer, const AgentConfigInspector &inspector,
                                     AgentPlatform platform, const QByteArray &bytes)
{
    installer.write(bytes, installer.configPath(platform));
    try {
        return inspector.inspect(platform);
    } catch (const AgentIntegrationFailure &) {
    } catch (const JsonDecodeError &) {
    }
    return std::nullopt;
}

} // namespace

// One agent's configuration file as the user or the agent may have left it,
// inspected as each agent's: where it holds no connection of the maker's,
// the text with the entry added reads as holding the entry, adds it again
// unchanged, and with the entry taken out holds none again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QTemporaryDir home;
    fuzz::require(home.isValid(), "a temporary home folder");
    const AgentIntegrationInstaller installer(home.path(), {}, AgentIntegrationsBundledSkills::data());
    const AgentConfigInspector inspector(installer, installer.endpoint());
    for (const AgentPlatform platform : allAgentPlatforms) {
        const std::optional<AgentConfig> config = inspected(installer, inspector, platform, input);
        if (!config || config->exists)
            continue;
        const std::optional<AgentConfig> installed = inspected(installer, inspector, platform, config->installedData);
        fuzz::require(installed && installed->exists && installed->matches, "an added entry is found as added");
        fuzz::require(installed->installedData == config->installedData, "adding the entry again changes nothing");
        const std::optional<AgentConfig> removed = inspected(installer, inspector, platform, installed->removedData);
        fuzz::require(removed && !removed->exists, "a taken-out entry is gone");
    }
    return 0;
}
