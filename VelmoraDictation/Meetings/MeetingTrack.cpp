/*
 * Maps a track to its text and back; parsing compares with the same rawValue texts, exactly and
 * case-sensitively, so "You" gives no track.
 */
#include "MeetingTrack.h"

namespace vrell::MeetingTracks {

QString rawValue(MeetingTrack track)
{
    return track == MeetingTrack::you ? QStringLiteral("you") : QStringLiteral("others");
}

std::optional<MeetingTrack> fromRawValue(const QString &raw)
{
    for (const MeetingTrack track : all) {
        if (rawValue(track) == raw)
            return track;
    }
    return std::nullopt;
}

QString audioFileName(MeetingTrack track)
{
    return rawValue(track) + QStringLiteral(".caf");
}

} // namespace vrell::MeetingTracks
