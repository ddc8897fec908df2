#pragma once

#include <QString>
#include <stdexcept>

namespace vrell {

// Why a request to the on-device language model failed. Technical detail
// only: the adapters turn it into their own user-facing errors.
class LanguageModelError : public std::runtime_error {
public:
    enum class Kind {
        // The helper executable is missing or cannot be started.
        helperUnavailable,
        // The helper could not load the model file, or died loading it.
        modelUnreadable,
        // The prompt and the reply cap do not fit the model's context.
        contextOverflow,
        // The helper answered with something that is not a reply.
        invalidReply,
        // The helper failed or died while generating.
        failed,
    };

    LanguageModelError(Kind kind, const QString &detail);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace vrell
