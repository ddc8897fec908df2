/*
 * Sorts the indicator modes into groups, gives their spoken announcements and runs the actions
 * behind the cards' buttons.
 */
#include "IndicatorModel.h"

namespace vrell {

// Relies on the enum order: `hint` is 2 and gives false, `meetingConsent` is 3 and gives true. A
// new mode has to be inserted on the correct side.
bool isMeetingMode(IndicatorMode mode)
{
    return mode >= IndicatorMode::meetingConsent;
}

std::optional<QString> announcement(IndicatorMode mode)
{
    switch (mode) {
    case IndicatorMode::recording:
    case IndicatorMode::transcribing:
    case IndicatorMode::hint:
        return std::nullopt;
    case IndicatorMode::meetingConsent:
        return QStringLiteral("Meeting notes. Review consent before recording.");
    case IndicatorMode::meetingSetup:
        return QStringLiteral("Preparing the local meeting model. No recording has started.");
    case IndicatorMode::meetingStarting:
        return QStringLiteral("Starting meeting notes. Check the system permission prompt.");
    case IndicatorMode::meeting:
        return QStringLiteral("Meeting recording started");
    case IndicatorMode::meetingFinishing:
        return QStringLiteral("Recording stopped. Finishing the local transcript.");
    case IndicatorMode::meetingError:
        return QStringLiteral("Meeting notes need your attention");
    }
    // Reached only by a value outside the enum, as each mode returns above.
    return std::nullopt;
}

IndicatorModel::IndicatorModel(QObject *parent)
    : QObject(parent)
{
}

void IndicatorModel::trigger(ActionField action) const
{
    // Copied first: the action may replace itself.
    const IndicatorActions::Action current = actions.*action;
    // Calling an empty `std::function` would throw, so an unset action is skipped.
    if (current)
        current();
}

} // namespace vrell
