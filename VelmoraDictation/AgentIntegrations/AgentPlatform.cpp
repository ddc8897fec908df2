/*
 * Maps each agent platform to its stored key and to the name shown to users, and finds the
 * platform for a stored key.
 */
#include "AgentPlatform.h"

namespace vrell {

QString rawValue(AgentPlatform platform)
{
    switch (platform) {
    case AgentPlatform::claudeCode:
        return QStringLiteral("claude-code");
    case AgentPlatform::codex:
        return QStringLiteral("codex");
    case AgentPlatform::cursor:
        return QStringLiteral("cursor");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::optional<AgentPlatform> agentPlatformFromRawValue(const QString &value)
{
    // Searches through rawValue(), so both directions share one table. The match is exact and
    // case-sensitive.
    for (AgentPlatform platform : allAgentPlatforms) {
        if (rawValue(platform) == value)
            return platform;
    }
    return std::nullopt;
}

QString displayName(AgentPlatform platform)
{
    switch (platform) {
    case AgentPlatform::claudeCode:
        return QStringLiteral("Claude Code");
    case AgentPlatform::codex:
        return QStringLiteral("Codex");
    case AgentPlatform::cursor:
        return QStringLiteral("Cursor");
    }
    return {};
}

} // namespace vrell
