#pragma once

#include <QByteArray>

namespace vrell::AgentIntegrationsBundledSkills {

// The built-in skill bundle as JSON: {"skills":[{"content","name"}…],"version"}.
QByteArray data();

} // namespace vrell::AgentIntegrationsBundledSkills
