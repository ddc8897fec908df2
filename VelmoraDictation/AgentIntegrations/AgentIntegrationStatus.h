/*
 * Plain values carrying the verdict on one agent's integration: a state, the texts that explain
 * it, and facts about versions and ownership. A default value describes an agent without any
 * setup.
 */
#pragma once

#include "AgentPlatform.h"

#include <QString>
#include <optional>

namespace vrell {

enum class AgentIntegrationState {
    notSetUp,
    upToDate,
    alreadySetUp,
    updateAvailable,
    finishSetup,
    repairNeeded,
    reviewSetup,
    newerInstalled,
};

// What the application knows about one agent's setup, for the user.
struct AgentIntegrationStatus {
    AgentPlatform platform = AgentPlatform::claudeCode;
    AgentIntegrationState state = AgentIntegrationState::notSetUp;
    QString detail;
    // Not implied by the state: a setup marked newerInstalled may be complete or incomplete.
    bool configured = false;
    bool managed = false;
    std::optional<QString> installedVersion;
    QString availableVersion;
    std::optional<QString> reviewDetail;

    QString id() const { return rawValue(platform); }
    friend bool operator==(const AgentIntegrationStatus &, const AgentIntegrationStatus &) = default;
};

} // namespace vrell
