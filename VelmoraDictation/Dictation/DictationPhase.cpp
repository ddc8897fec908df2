/*
 * Renders a phase as text; once the three plain cases are ruled out, Error is the alternative left
 * for std::get.
 */
#include "DictationPhase.h"

namespace vrell {

QString DictationPhase::text() const
{
    if (is<Idle>())
        return QStringLiteral("idle");
    if (is<Recording>())
        return QStringLiteral("recording");
    if (is<Transcribing>())
        return QStringLiteral("transcribing");
    return QStringLiteral("error(\"%1\")").arg(std::get<Error>(m_value).message);
}

} // namespace vrell
