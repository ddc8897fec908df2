/*
 * Defines the states an access can be in, with a list of them and a conversion to and from text.
 */
#pragma once

#include <QString>
#include <array>
#include <optional>

namespace vrell {

enum class PermissionStatus { Granted, Denied, NotDetermined, Unsupported };

namespace PermissionStatuses {

// fromRawValue() searches this list, so a new state left out here could be written but not parsed.
inline constexpr std::array<PermissionStatus, 4> allCases{PermissionStatus::Granted, PermissionStatus::Denied,
                                                          PermissionStatus::NotDetermined,
                                                          PermissionStatus::Unsupported};

// "granted", "denied", "notDetermined", "unsupported".
QString rawValue(PermissionStatus status);
std::optional<PermissionStatus> fromRawValue(const QString &rawValue);

} // namespace PermissionStatuses
} // namespace vrell
