#pragma once

#include "Meetings/MeetingTrack.h"

#include <qcoro/qcorotask.h>
#include <vector>

namespace vrell {

// Gives the speech probability of one frame of a track, keeping a stream
// state per track; `reset` starts that track afresh. Implementations do their
// blocking work on a thread of their own, never the caller's.
class MeetingSpeechScoring {
public:
    virtual ~MeetingSpeechScoring() = default;
    virtual QCoro::Task<float> score(std::vector<float> samples, MeetingTrack track, bool reset) = 0;
};

} // namespace vrell
