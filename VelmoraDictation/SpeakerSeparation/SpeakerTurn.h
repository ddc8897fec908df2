#pragma once

#include <QString>

namespace vrell {

// One stretch of a recording that the diarizer gives one voice; `quality`
// is the diarizer's confidence in the speaker label, 0 to 1.
struct SpeakerTurn {
    // The diarizer's id of one voice within one recording.
    QString speakerID;
    // Seconds from the start of the recording.
    double start = 0;
    double end = 0;
    float quality = 0;

    friend bool operator==(const SpeakerTurn &, const SpeakerTurn &) = default;
};

} // namespace vrell
