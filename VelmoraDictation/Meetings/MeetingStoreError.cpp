/*
 * Gives each refusal of the meeting store its fixed text and passes it to the base error at
 * construction, keeping the kind so that callers can tell refusals apart in code.
 */
#include "MeetingStoreError.h"

namespace vrell {

MeetingStoreError::MeetingStoreError(Kind kind)
    : UserFacingError(description(kind))
    , m_kind(kind)
{
}

QString MeetingStoreError::description(Kind kind)
{
    switch (kind) {
    case Kind::unsafePath:
        return QStringLiteral("A meeting file has an unexpected location or type. It was left untouched.");
    case Kind::unavailable:
        return QStringLiteral("Meeting storage is unavailable. The original files have been kept.");
    case Kind::deleted:
        return QStringLiteral("This meeting has already been deleted.");
    case Kind::inFlight:
        return QStringLiteral("This meeting is still using its recording. Finish it before deleting audio.");
    case Kind::invalidRecord:
        return QStringLiteral("The meeting contains invalid timestamps or duplicate identities.");
    }
    // Reached only by a value outside the enumeration, since each named kind returns above.
    return {};
}

} // namespace vrell
