#pragma once

#include <QString>
#include <array>
#include <optional>

namespace vrell {

// The coding agents the application can set up, in the order every list of
// them follows.
enum class AgentPlatform { claudeCode, codex, cursor };

inline constexpr std::array<AgentPlatform, 3> allAgentPlatforms{AgentPlatform::claudeCode, AgentPlatform::codex,
                                                                AgentPlatform::cursor};

// The platform's key in the receipt ("claude-code", "codex", "cursor").
QString rawValue(AgentPlatform platform);
std::optional<AgentPlatform> agentPlatformFromRawValue(const QString &rawValue);
QString displayName(AgentPlatform platform);

} // namespace vrell
