#pragma once

#include "CancellationToken.h"
#include "MeetingCoachRequest.h"
#include "Meetings/MeetingCoachAvailability.h"

#include <qcoro/qcorotask.h>

namespace vrell {

// The seam between the live coach and a language model. Its availability
// message is absent when a request can run now, else one sentence saying why
// not; it is read afresh each time.
class MeetingCoachLanguageModel : public MeetingCoachAvailability {
public:
    // The reply exactly as produced, unchecked. Throws MeetingCoachError
    // (unavailable or failed), or CancelledError when `token` is cancelled
    // before the call or before the reply is handed back.
    virtual QCoro::Task<QString> suggest(MeetingCoachRequest request, CancellationToken token) = 0;
};

} // namespace vrell
