#pragma once

#include <QString>
#include <optional>

namespace vrell {

// Whether summaries can be written now; when not, the message to show.
struct MeetingSummaryAvailability {
    std::optional<QString> unavailableMessage;

    static MeetingSummaryAvailability available() { return {}; }
    static MeetingSummaryAvailability unavailable(QString message) { return {std::move(message)}; }
    bool isAvailable() const { return !unavailableMessage; }

    friend bool operator==(const MeetingSummaryAvailability &, const MeetingSummaryAvailability &) = default;
};

} // namespace vrell
