#pragma once

#include "MeetingSegment.h"

#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace vrell {

// What a finished meeting session hands the coordinator.
struct MeetingSessionResult {
    // Sorted by start.
    std::vector<MeetingSegment> segments;
    // Seconds of audio the track files hold.
    double duration = 0;
    // A note to show, such as a speaker-separation or clean-up note.
    std::optional<QString> message;
    // Speaker labels by speaker id.
    std::map<QString, QString> roster;
};

} // namespace vrell
