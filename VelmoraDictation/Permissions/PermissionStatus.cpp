/*
 * Converts permission states to fixed text and back, the parser searching with the same function
 * that writes the text, so the two directions agree.
 */
#include "PermissionStatus.h"

namespace vrell::PermissionStatuses {

QString rawValue(PermissionStatus status)
{
    switch (status) {
    case PermissionStatus::Granted:
        return QStringLiteral("granted");
    case PermissionStatus::Denied:
        return QStringLiteral("denied");
    case PermissionStatus::NotDetermined:
        return QStringLiteral("notDetermined");
    case PermissionStatus::Unsupported:
        return QStringLiteral("unsupported");
    }
    Q_UNREACHABLE();
}

// The match is exact and case-sensitive: "denied" gives Denied, "Denied" gives nullopt.
std::optional<PermissionStatus> fromRawValue(const QString &raw)
{
    for (const PermissionStatus status : allCases) {
        if (rawValue(status) == raw)
            return status;
    }
    return std::nullopt;
}

} // namespace vrell::PermissionStatuses
