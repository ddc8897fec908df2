#pragma once

#include <QString>
#include <array>
#include <optional>

namespace vrell {

// The two tracks of a meeting: the microphone ("you") and everything the
// desktop plays ("others"). A track's raw value is also the speaker id its
// segments carry until speaker separation gives them another.
enum class MeetingTrack { you, others };

namespace MeetingTracks {

inline constexpr std::array<MeetingTrack, 2> all{MeetingTrack::you, MeetingTrack::others};

// "you" or "others".
QString rawValue(MeetingTrack track);
std::optional<MeetingTrack> fromRawValue(const QString &raw);
// "you.caf" or "others.caf", the track's audio file in the meeting's folder.
QString audioFileName(MeetingTrack track);

} // namespace MeetingTracks
} // namespace vrell
