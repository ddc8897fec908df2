#pragma once

#include "CancellationToken.h"

#include <functional>
#include <qcoro/qcorotask.h>

namespace vrell {

// The on-device language model of summaries and the coach as meeting
// preparation sees it: fetched on its own once the speech models are ready,
// when it is missing, since no meeting needs it. Main thread only.
class LanguageModelDownloading {
public:
    virtual ~LanguageModelDownloading() = default;

    // The model is on disk and verified: there is nothing to fetch.
    virtual bool isInstalled() const = 0;
    // Fetches the model; `progress` gets the fraction fetched, on the main
    // thread. Throws when the model cannot be fetched, or CancelledError once
    // `token` is cancelled.
    virtual QCoro::Task<void> download(std::function<void(double)> progress, CancellationToken token) = 0;
};

} // namespace vrell
