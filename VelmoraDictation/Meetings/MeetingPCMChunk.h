#pragma once

#include "MeetingTrack.h"

#include <QUuid>
#include <vector>

namespace vrell {

// One piece of mono audio of one track, from capture to the audio writer and
// the transcription pipeline. Capture makes 1 to 16000 samples at 16 kHz with
// a finite, non-negative start; the receivers check each chunk, the type
// checks nothing. Never stored.
struct MeetingPCMChunk {
    QUuid meetingID;
    MeetingTrack track = MeetingTrack::you;
    std::vector<float> samples;
    // Seconds on the meeting's capture timeline.
    double start = 0;
    double sampleRate = 16000;

    friend bool operator==(const MeetingPCMChunk &, const MeetingPCMChunk &) = default;
};

} // namespace vrell
