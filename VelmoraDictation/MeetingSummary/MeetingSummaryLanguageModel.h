#pragma once

#include "CancellationToken.h"
#include "MeetingSummaryAvailability.h"
#include "MeetingSummaryDraft.h"
#include "MeetingSummaryModelRequest.h"

#include <qcoro/qcorotask.h>

namespace vrell {

// The seam through which the summarizer reaches a language model.
class MeetingSummaryLanguageModel {
public:
    virtual ~MeetingSummaryLanguageModel() = default;

    // Whether a request could run now; computed afresh on every read.
    virtual MeetingSummaryAvailability availability() const = 0;
    // Sends one request and returns its draft. Throws MeetingSummaryError, or
    // CancelledError when `token` is cancelled before, during or right after
    // the model's work, whatever the model answered.
    virtual QCoro::Task<MeetingSummaryDraft> generate(MeetingSummaryModelRequest request, CancellationToken token) = 0;
};

} // namespace vrell
