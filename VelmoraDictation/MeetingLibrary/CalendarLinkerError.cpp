/*
 * Gives each reason for a failed calendar search its text for the user. The constructor hands that
 * text to the base class and keeps the kind, by which callers can tell the reasons apart.
 */
#include "CalendarLinkerError.h"

namespace vrell {

CalendarLinkerError::CalendarLinkerError(Kind kind)
    : UserFacingError(description(kind))
    , m_kind(kind)
{
}

QString CalendarLinkerError::description(Kind kind)
{
    switch (kind) {
    case Kind::optInRequired:
        return QStringLiteral("Enable Calendar linking to look for this meeting.");
    case Kind::permissionRequired:
        return QStringLiteral("Allow Calendar access to find meetings. Vrell only reads your events.");
    case Kind::invalidDate:
        return QStringLiteral("This meeting has an invalid start date.");
    }
    Q_UNREACHABLE();
}

} // namespace vrell
