#pragma once

#include <QString>

namespace vrell {

// One request for a coach suggestion; complete in itself.
struct MeetingCoachRequest {
    QString instructions;
    // The JSON payload of recent turns, the previous suggestion and guidance.
    QString prompt;
    // Cap on the reply's length in model tokens.
    qint64 maximumResponseTokens = 192;

    friend bool operator==(const MeetingCoachRequest &, const MeetingCoachRequest &) = default;
};

} // namespace vrell
