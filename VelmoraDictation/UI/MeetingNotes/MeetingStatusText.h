#pragma once

#include "Meetings/MeetingModels.h"

#include <QString>
#include <optional>

// The words the meeting views use for where a meeting stands.
namespace vrell::MeetingStatusText {

// "Recording", "Microphone paused", … "Saved", "Needs attention", "Stopped".
QString label(MeetingStatus status);
// The library row's status line: the label, but none for a saved meeting.
std::optional<QString> rowLabel(MeetingStatus status);
// Recording or paused: audio is still being captured.
bool isLive(MeetingStatus status);

} // namespace vrell::MeetingStatusText
