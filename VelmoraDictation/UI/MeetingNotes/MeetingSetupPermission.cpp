#include "MeetingSetupPermission.h"

namespace vrell::MeetingSetupPermissions {

QString title(MeetingSetupPermission permission)
{
    switch (permission) {
    case MeetingSetupPermission::microphone:
        return QStringLiteral("Microphone");
    case MeetingSetupPermission::calendar:
        return QStringLiteral("Calendar");
    case MeetingSetupPermission::reminders:
        return QStringLiteral("Reminders");
    }
    return {};
}

QString settingsPane(MeetingSetupPermission permission)
{
    switch (permission) {
    case MeetingSetupPermission::microphone:
        return QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
    case MeetingSetupPermission::calendar:
        return QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars");
    case MeetingSetupPermission::reminders:
        return QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Reminders");
    }
    return {};
}

} // namespace vrell::MeetingSetupPermissions
