#pragma once

#include "LanguageModelBackend.h"
#include "LanguageModelCache.h"
#include "LanguageModelHelperClient.h"

#include <QObject>

namespace vrell {

// The on-device language model as the adapters see it: ready once the model
// file is installed and the helper executable is there, unavailable once its
// download or the helper's start failed; each call runs in the shared helper
// process.
class HelperLanguageModel : public LanguageModelBackend {
public:
    // `client` runs the calls; it must have the cache's model path.
    HelperLanguageModel(LanguageModelCache cache, LanguageModelHelperClient &client);

    // Where the application installs the helper: beside its own executable.
    static QString helperBesideApplication();
    // The application's settings for running `cache`'s model: the helper
    // beside it, half the processors (at most eight) so that recording and
    // transcription keep theirs, and a minute of idleness before the helper
    // ends and returns the model's memory.
    static LanguageModelHelperClient::Options standardOptions(const LanguageModelCache &cache);

    LanguageModelReadiness readiness() const override;
    QCoro::Task<QString> complete(LanguageModelCall call, CancellationToken token) override;

private:
    LanguageModelCache m_cache;
    LanguageModelHelperClient &m_client;
    bool m_helperFailedToStart = false;
};

} // namespace vrell
