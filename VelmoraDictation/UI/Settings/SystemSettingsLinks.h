#pragma once

#include <QString>

namespace vrell::SystemSettingsLinks {

// The privacy panes of the system settings that the settings window opens.
inline const QString microphone = QStringLiteral(
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
inline const QString accessibility = QStringLiteral(
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");

} // namespace vrell::SystemSettingsLinks
