/*
 * Hands a coach request to the backend and turns the outcome into the coach's own errors.
 * `suggest` asks `availabilityMessage` first, so that a model that is not ready is reported with
 * its message and no call is made.
 */
#include "LocalMeetingCoachModel.h"

#include "MeetingCoach/MeetingCoachError.h"

namespace vrell {

LocalMeetingCoachModel::LocalMeetingCoachModel(LanguageModelBackend &backend)
    : m_backend(backend)
{
}

std::optional<QString> LocalMeetingCoachModel::availabilityMessage() const
{
    switch (m_backend.readiness()) {
    case LanguageModelReadiness::ready:
        return std::nullopt;
    case LanguageModelReadiness::preparing:
        return coachUnavailableMessage(CoachUnavailability::modelNotReady);
    case LanguageModelReadiness::unavailable:
        break;
    }
    return coachUnavailableMessage(CoachUnavailability::other);
}

QCoro::Task<QString> LocalMeetingCoachModel::suggest(MeetingCoachRequest request, CancellationToken token)
{
    token.throwIfCancelled();
    if (const std::optional<QString> message = availabilityMessage())
        throw MeetingCoachError::unavailable(*message);
    QString reply;
    try {
        // The empty schema asks for free text; the thread fields keep their defaults.
        auto completing = m_backend.complete({request.instructions, request.prompt, request.maximumResponseTokens, {}},
                                             token);
        reply = co_await std::move(completing);
    } catch (...) {
        // Once the token is cancelled, cancellation is reported whatever the backend threw;
        // everything else becomes `failed`.
        token.throwIfCancelled();
        throw MeetingCoachError(MeetingCoachError::Kind::failed);
    }
    // A reply that arrives after cancelling is dropped.
    token.throwIfCancelled();
    co_return reply;
}

} // namespace vrell
