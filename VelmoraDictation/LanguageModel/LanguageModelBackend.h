#pragma once

#include "CancellationToken.h"
#include "LanguageModelCall.h"

#include <qcoro/qcorotask.h>

namespace vrell {

enum class LanguageModelReadiness {
    ready,
    // The model is downloading or not downloaded yet.
    preparing,
    // The model cannot be run: its download failed, or the helper is missing.
    unavailable,
};

// What the summary and coach adapters need of a language model.
class LanguageModelBackend {
public:
    virtual ~LanguageModelBackend() = default;

    // Cheap; read afresh on every call.
    virtual LanguageModelReadiness readiness() const = 0;
    // The generated text. Throws LanguageModelError, or CancelledError once
    // `token` is cancelled (the generation is then stopped).
    virtual QCoro::Task<QString> complete(LanguageModelCall call, CancellationToken token) = 0;
};

} // namespace vrell
