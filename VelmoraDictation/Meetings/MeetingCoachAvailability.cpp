/*
 * Gives the fixed sentence shown to the user for each reason the coach cannot run, each one adding
 * that meeting notes still work.
 */
#include "MeetingCoachAvailability.h"

namespace vrell {

QString coachUnavailableMessage(CoachUnavailability reason)
{
    switch (reason) {
    case CoachUnavailability::systemTooOld:
        return QStringLiteral("The local coach needs macOS 26 with Apple Intelligence. Meeting notes still work.");
    case CoachUnavailability::deviceNotEligible:
        return QStringLiteral("This Mac does not support Apple Intelligence coaching. Meeting notes still work.");
    case CoachUnavailability::notEnabled:
        return QStringLiteral(
            "Enable Apple Intelligence in System Settings to use the local coach. Meeting notes still work.");
    case CoachUnavailability::modelNotReady:
        return QStringLiteral(
            "Apple Intelligence is preparing its local model. Try the coach later; meeting notes still work.");
    // Leaves the switch for the general sentence below, which also serves a value outside the
    // enumeration. Without a default label, compilers can warn when a new reason is not handled.
    case CoachUnavailability::other:
        break;
    }
    return QStringLiteral("Apple Intelligence is unavailable. Meeting notes still work.");
}

} // namespace vrell
