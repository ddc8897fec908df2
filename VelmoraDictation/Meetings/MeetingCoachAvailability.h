#pragma once

#include <QString>
#include <optional>

namespace vrell {

// Why the on-device language model cannot coach, when it cannot.
enum class CoachUnavailability { systemTooOld, deviceNotEligible, notEnabled, modelNotReady, other };

// The user-facing reason for each case.
QString coachUnavailableMessage(CoachUnavailability reason);

class MeetingCoachAvailability {
public:
    virtual ~MeetingCoachAvailability() = default;
    // None when the on-device coach can run; otherwise the reason's message.
    virtual std::optional<QString> availabilityMessage() const = 0;
};

} // namespace vrell
