#pragma once

#include "UserFacingError.h"

namespace vrell {

// Why a summary run ended without notes; the message is the user-facing text.
// Cancellation is never one of these: it is CancelledError.
class MeetingSummaryError : public UserFacingError {
public:
    enum class Kind { unavailable, emptyTranscript, inputTooLarge, invalidEvidence, invalidResponse, failed };

    // Every kind but `unavailable`, which carries its own message.
    explicit MeetingSummaryError(Kind kind);
    static MeetingSummaryError unavailable(const QString &message);

    Kind kind() const { return m_kind; }
    static QString description(Kind kind);

    friend bool operator==(const MeetingSummaryError &a, const MeetingSummaryError &b);

private:
    MeetingSummaryError(Kind kind, const QString &message);

    Kind m_kind;
};

} // namespace vrell
