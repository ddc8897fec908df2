/*
 * Pairs each reason for refusing a reminders run with the sentence the user reads, fixed when the
 * error is built.
 */
#include "RemindersWriteBackError.h"

namespace vrell {

// The base is built before m_kind, which works because description() is static and takes the kind
// as an argument.
RemindersWriteBackError::RemindersWriteBackError(Kind kind)
    : UserFacingError(description(kind))
    , m_kind(kind)
{
}

// Also usable without throwing: a run that loses access midway puts this text into the outcome of
// a single item.
QString RemindersWriteBackError::description(Kind kind)
{
    switch (kind) {
    case Kind::explicitActionRequired:
        return QStringLiteral("Choose Add to Reminders to copy selected action items.");
    case Kind::permissionRequired:
        return QStringLiteral("Allow Reminders access to choose a list and add action items.");
    case Kind::listUnavailable:
        return QStringLiteral("The selected Reminders list is unavailable or read-only. Choose a writable list.");
    case Kind::invalidSelection:
        return QStringLiteral("The selected action items have changed. Review them and try again.");
    case Kind::invalidAccount:
        return QStringLiteral("Sign in before adding action items to Reminders.");
    case Kind::busy:
        return QStringLiteral("Action items are already being added. Wait for that operation to finish.");
    // The lookup precedes the first creation of a run, so the text can say that nothing else was
    // added.
    case Kind::lookupFailed:
        return QStringLiteral("Vrell could not check existing reminders. Nothing else was added; try again.");
    }
    Q_UNREACHABLE();
}

} // namespace vrell
