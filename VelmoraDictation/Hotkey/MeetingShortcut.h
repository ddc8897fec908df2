#pragma once

#include "Hotkey/Hotkey.h"

namespace vrell::MeetingShortcut {

// Why `meeting` cannot serve as the meeting shortcut beside the dictation
// hotkey, as the message the settings screen shows; nullopt when it can.
std::optional<QString> problem(const Hotkey &meeting, const Hotkey &dictation);

} // namespace vrell::MeetingShortcut
