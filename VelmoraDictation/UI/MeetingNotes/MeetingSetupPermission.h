#pragma once

#include "Platform/SystemSettings.h"

#include <QString>
#include <array>

namespace vrell {

// The desktop permissions meeting notes can use, in the order the setup
// sheet shows them.
enum class MeetingSetupPermission { microphone, calendar, reminders };

namespace MeetingSetupPermissions {

inline constexpr std::array<MeetingSetupPermission, 3> all{
    MeetingSetupPermission::microphone, MeetingSetupPermission::calendar, MeetingSetupPermission::reminders};

// "Microphone", "Calendar" (singular), "Reminders".
QString title(MeetingSetupPermission permission);
// The part of the desktop's settings that governs the permission.
SystemSettingsPane settingsPane(MeetingSetupPermission permission);

} // namespace MeetingSetupPermissions
} // namespace vrell
