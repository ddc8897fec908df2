#pragma once

#include <QString>
#include <optional>

// Whether speaker separation could be prepared, as a preparation's published
// outcome tells it: the meeting engine adds its warning to that outcome, and
// the meeting preferences and setup show it beside the separation switch, so
// that a failure is said once there rather than at the end of every meeting.
namespace vrell::SpeakerSeparationAvailability {

// The meeting engine's warning when speaker separation could not be prepared.
inline QString unavailableText()
{
    return QStringLiteral("Speaker separation is unavailable; other participants will remain labeled Others.");
}

// The warning, when the preparation outcome `preparationStatus` carries it.
inline std::optional<QString> unavailableMessage(const std::optional<QString> &preparationStatus)
{
    if (preparationStatus && preparationStatus->contains(unavailableText()))
        return unavailableText();
    return std::nullopt;
}

} // namespace vrell::SpeakerSeparationAvailability
