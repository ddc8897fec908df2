/*
 * Gives each kind of coach error its text for the user and defines when two errors are equal. A
 * kind passed alone gets the fixed text of description(); `unavailable` has none, because its
 * reason comes with the call to unavailable().
 */
#include "MeetingCoachError.h"

namespace vrell {

MeetingCoachError::MeetingCoachError(Kind kind)
    : MeetingCoachError(kind, description(kind))
{
}

MeetingCoachError::MeetingCoachError(Kind kind, const QString &message)
    : UserFacingError(message)
    , m_kind(kind)
{
}

MeetingCoachError MeetingCoachError::unavailable(const QString &message)
{
    return MeetingCoachError(Kind::unavailable, message);
}

QString MeetingCoachError::description(Kind kind)
{
    switch (kind) {
    // Leaves the switch for the empty text, so this kind built without a message has an empty one.
    case Kind::unavailable:
        break;
    case Kind::invalidGuidance:
        return QStringLiteral("Check the guidance limits and give every topic and reference a title and content.");
    case Kind::storage:
        return QStringLiteral("Coach guidance could not be read or saved safely. Existing files have been kept.");
    case Kind::emptyTranscript:
        return QStringLiteral("Waiting for speech to appear in the transcript.");
    case Kind::failed:
        return QStringLiteral(
            "The local coach could not finish. Your recording continues. Choose Start coach to try again.");
    case Kind::timedOut:
        return QStringLiteral(
            "The local coach took too long. Your recording continues. Choose Start coach to try again.");
    case Kind::invalidResponse:
        return QStringLiteral("The local coach did not return a usable suggestion. Your recording continues.");
    }
    return {};
}

// The text counts only for `unavailable`, where it holds the actual reason: two `failed` errors
// with different messages are equal.
bool operator==(const MeetingCoachError &a, const MeetingCoachError &b)
{
    return a.m_kind == b.m_kind && (a.m_kind != MeetingCoachError::Kind::unavailable || a.message() == b.message());
}

} // namespace vrell
