/*
 * Spells a narration state as the fixed lowercase word for it, such as "paused" for Paused; a
 * value outside the enum falls past the switch and gives a null QString instead.
 */
#include "OsmetNarrationSession.h"

namespace vrell::OsmetNarrationStates {

QString rawValue(OsmetNarrationState state)
{
    switch (state) {
    case OsmetNarrationState::Recording:
        return QStringLiteral("recording");
    case OsmetNarrationState::Paused:
        return QStringLiteral("paused");
    case OsmetNarrationState::Finishing:
        return QStringLiteral("finishing");
    case OsmetNarrationState::Finished:
        return QStringLiteral("finished");
    case OsmetNarrationState::Cancelled:
        return QStringLiteral("cancelled");
    case OsmetNarrationState::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

} // namespace vrell::OsmetNarrationStates
