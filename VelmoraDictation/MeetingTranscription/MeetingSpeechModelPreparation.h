#pragma once

#include "CancellationToken.h"

#include <functional>
#include <qcoro/qcorotask.h>

namespace vrell {

// The one gate every meeting model preparation of the process passes
// (recogniser, voice-activity detector, diarizer): one at a time, in arrival
// order, with downloads switched on or off for exactly its duration.
namespace MeetingSpeechModelPreparation {

// Points downloads at the model hub, sets the hub client's offline switch to
// the opposite of `allowDownloads` and "HF_HUB_OFFLINE" to match (removed
// when downloads are allowed, "1" otherwise), runs `operation`, and restores
// both however it ends. Throws CancelledError when `token` is cancelled
// before the operation starts or by the time it ends.
QCoro::Task<void> run(bool allowDownloads, std::function<QCoro::Task<void>()> operation, CancellationToken token = {});

} // namespace MeetingSpeechModelPreparation
} // namespace vrell
