/*
 * Stores the detail as UTF-8 `what()` text beside the kind.
 */
#include "LanguageModelError.h"

namespace vrell {

LanguageModelError::LanguageModelError(Kind kind, const QString &detail)
    : std::runtime_error(detail.toStdString())
    , m_kind(kind)
{
}

} // namespace vrell
