/*
 * Maps each permission to its display title and its settings pane through switches without a
 * default, so a compiler can warn when a new enumerator is not handled.
 */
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

SystemSettingsPane settingsPane(MeetingSetupPermission permission)
{
    switch (permission) {
    case MeetingSetupPermission::microphone:
        return SystemSettingsPane::microphone;
    case MeetingSetupPermission::calendar:
        return SystemSettingsPane::calendars;
    case MeetingSetupPermission::reminders:
        return SystemSettingsPane::reminders;
    }
    // Reached only by a value outside the enumerators, since each of the three returns above.
    return SystemSettingsPane::microphone;
}

} // namespace vrell::MeetingSetupPermissions
