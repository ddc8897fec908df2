/*
 * Turns a meeting's status into the words shown for it and tells which statuses count as live.
 */
#include "MeetingStatusText.h"

namespace vrell::MeetingStatusText {

QString label(MeetingStatus status)
{
    // Without a default case, compilers can warn when a new status lacks a label.
    switch (status) {
    case MeetingStatus::recording:
        return QStringLiteral("Recording");
    case MeetingStatus::paused:
        return QStringLiteral("Microphone paused");
    case MeetingStatus::transcribing:
        return QStringLiteral("Finishing transcript");
    case MeetingStatus::diarizing:
        return QStringLiteral("Separating speakers");
    case MeetingStatus::summarizing:
        return QStringLiteral("Writing summary");
    case MeetingStatus::completed:
        return QStringLiteral("Saved");
    case MeetingStatus::failed:
        return QStringLiteral("Needs attention");
    case MeetingStatus::cancelled:
        return QStringLiteral("Stopped");
    }
    // Reached only by a value outside the cases above, which yields a null string.
    return {};
}

// A completed meeting gives no value instead of "Saved"; other statuses pass through label().
std::optional<QString> rowLabel(MeetingStatus status)
{
    if (status == MeetingStatus::completed)
        return std::nullopt;
    return label(status);
}

// Paused counts as live too.
bool isLive(MeetingStatus status)
{
    return status == MeetingStatus::recording || status == MeetingStatus::paused;
}

} // namespace vrell::MeetingStatusText
