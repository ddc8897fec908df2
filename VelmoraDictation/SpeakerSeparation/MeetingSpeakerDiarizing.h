#pragma once

#include "CancellationToken.h"
#include "SpeakerTurn.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace vrell {

// Finds who speaks when in one audio file.
class MeetingSpeakerDiarizing {
public:
    using ProgressCallback = std::function<void(double)>;

    virtual ~MeetingSpeakerDiarizing() = default;

    // The turns in the diarizer's order, unfiltered. `onProgress` may be
    // called from any thread. Throws CancelledError once `token` is
    // cancelled, or the diarizer's error.
    virtual QCoro::Task<std::vector<SpeakerTurn>> turns(QString audioFile, ProgressCallback onProgress,
                                                        CancellationToken token) = 0;
};

} // namespace vrell
