#pragma once

#include "Transcription.h"

#include <qcoro/qcorotask.h>
#include <vector>

namespace vrell {

// Turns one utterance's 16 kHz mono samples into text. Implementations do
// their blocking work on a thread of their own, never the caller's.
class MeetingSpeechDecoding {
public:
    virtual ~MeetingSpeechDecoding() = default;
    virtual QCoro::Task<Transcription> transcribe(std::vector<float> samples) = 0;
};

} // namespace vrell
