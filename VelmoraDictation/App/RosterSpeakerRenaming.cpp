/*
 * Works out a rename on a temporary roster and returns the full set of labels, leaving the record
 * unchanged.
 */
#include "RosterSpeakerRenaming.h"

#include "MeetingTranscription/SpeakerRoster.h"

namespace vrell {

std::optional<QMap<QString, QString>> RosterSpeakerRenaming::renamed(const MeetingRecord &record,
                                                                     const QString &speakerID,
                                                                     const QString &name) const
{
    SpeakerRoster roster(record.roster);
    roster.registerSegments(std::vector<MeetingSegment>(record.segments.cbegin(), record.segments.cend()));
    // A rename the roster refuses gives no map at all, so callers can tell it from a successful
    // one.
    if (!roster.rename(speakerID, name))
        return std::nullopt;
    return roster.labels();
}

} // namespace vrell
