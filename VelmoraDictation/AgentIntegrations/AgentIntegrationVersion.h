#pragma once

#include <QString>

namespace vrell::AgentIntegrationVersion {

// Whether `version` is newer than `other`, comparing runs of digits as
// numbers, so "1.10.0" is newer than "1.9.0".
bool isNewer(const QString &version, const QString &other);

} // namespace vrell::AgentIntegrationVersion
