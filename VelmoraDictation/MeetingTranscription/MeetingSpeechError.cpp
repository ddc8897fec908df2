/*
 * Gives each kind of meeting speech error its user-facing sentence, which the constructor hands to
 * the base class before it stores the kind.
 */
#include "MeetingSpeechError.h"

namespace vrell {

MeetingSpeechError::MeetingSpeechError(Kind kind)
    : UserFacingError(description(kind))
    , m_kind(kind)
{
}

QString MeetingSpeechError::description(Kind kind)
{
    switch (kind) {
    case Kind::notPrepared:
        return QStringLiteral("Prepare the local meeting voice model before taking notes.");
    case Kind::preparing:
        return QStringLiteral("The meeting voice model is still preparing.");
    }
    return {};
}

} // namespace vrell
