#pragma once

#include "Meetings/MeetingSegment.h"
#include "SpeakerSeparation/SpeakerTurn.h"

#include <QMap>
#include <QString>
#include <vector>

namespace vrell {

// Decides, after a meeting, which other participant spoke each system-audio
// segment, from the turns the offline diarizer found. Cautious: a segment
// goes to a speaker only when one speaker's single best turn covers enough
// of it and clearly more than anyone else's; otherwise it stays "others".
// Microphone segments always belong to "you". Pure; never fails.
namespace SpeakerAssignment {

// One voice's stretch of the recording as the diarizer found it.
using Turn = SpeakerTurn;

struct Configuration {
    // Turns of lower quality are ignored.
    float minimumQuality = 0.5f;
    // Least overlap in seconds between a segment and the winner's best turn.
    double minimumOverlapDuration = 0.2;
    // Least share of the segment's duration that turn covers.
    double minimumCoverage = 0.5;
    // Least lead over the second speaker, as a share of the segment's duration.
    double minimumMargin = 0.1;
};

struct Assignment {
    // The input segments in input order, each with a new speaker id.
    std::vector<MeetingSegment> segments;
    // Speaker id → display name for every id the segments use.
    QMap<QString, QString> roster;
};

Assignment assign(const std::vector<MeetingSegment> &segments, const std::vector<Turn> &turns,
                  const Configuration &configuration);

// "speaker:" followed by the unpadded base64url text of the id's UTF-8 bytes.
QString speakerKey(const QString &diarizerID);

} // namespace SpeakerAssignment
} // namespace vrell
