/*
 * Pairs each kind of summary failure with the message shown to the user. Most kinds have one fixed
 * text, while unavailable carries the wording its creator passes in.
 */
#include "MeetingSummaryError.h"

namespace vrell {

// For Kind::unavailable this gives an empty message; use unavailable() to supply the text.
MeetingSummaryError::MeetingSummaryError(Kind kind)
    : MeetingSummaryError(kind, description(kind))
{
}

MeetingSummaryError::MeetingSummaryError(Kind kind, const QString &message)
    : UserFacingError(message)
    , m_kind(kind)
{
}

MeetingSummaryError MeetingSummaryError::unavailable(const QString &message)
{
    return MeetingSummaryError(Kind::unavailable, message);
}

QString MeetingSummaryError::description(Kind kind)
{
    switch (kind) {
    // Has no text of its own, so it leaves the switch for the empty string below.
    case Kind::unavailable:
        break;
    case Kind::emptyTranscript:
        return QStringLiteral("There is no transcript to summarize yet.");
    case Kind::inputTooLarge:
        return QStringLiteral("This meeting has more detail than the local summary can safely combine. Your "
                              "transcript and existing notes are unchanged.");
    case Kind::invalidEvidence:
        return QStringLiteral(
            "The local summary could not verify its transcript references. Your existing notes are unchanged.");
    case Kind::invalidResponse:
        return QStringLiteral("The local summary was incomplete. Your existing notes are unchanged.");
    case Kind::failed:
        return QStringLiteral("The local summary could not finish. Your transcript and existing notes are unchanged.");
    }
    return {};
}

// Two unavailable errors with different messages differ, since the message is their only detail;
// for other kinds the kind alone decides.
bool operator==(const MeetingSummaryError &a, const MeetingSummaryError &b)
{
    return a.m_kind == b.m_kind && (a.m_kind != MeetingSummaryError::Kind::unavailable || a.message() == b.message());
}

} // namespace vrell
