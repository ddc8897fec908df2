#pragma once

#include "LanguageModel/LanguageModelCache.h"
#include "MeetingNotes/LanguageModelDownloading.h"

namespace vrell {

// The language model cache's download from the model hub, as meeting
// preparation runs it.
class LanguageModelDownload final : public LanguageModelDownloading {
public:
    explicit LanguageModelDownload(LanguageModelCache cache);

    bool isInstalled() const override;
    // From the hub the environment names at the time of the call.
    QCoro::Task<void> download(std::function<void(double)> progress, CancellationToken token) override;

private:
    LanguageModelCache m_cache;
};

} // namespace vrell
