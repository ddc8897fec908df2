#pragma once

#include "UserFacingError.h"

namespace vrell {

// The coach's errors; the message is what the coach shows. Cancellation is
// never one of these: it is CancelledError.
class MeetingCoachError : public UserFacingError {
public:
    enum class Kind { unavailable, invalidGuidance, storage, emptyTranscript, failed, timedOut, invalidResponse };

    // Every kind but `unavailable`, which carries its own message.
    explicit MeetingCoachError(Kind kind);
    static MeetingCoachError unavailable(const QString &message);

    Kind kind() const { return m_kind; }
    static QString description(Kind kind);

    friend bool operator==(const MeetingCoachError &a, const MeetingCoachError &b);

private:
    MeetingCoachError(Kind kind, const QString &message);

    Kind m_kind;
};

} // namespace vrell
