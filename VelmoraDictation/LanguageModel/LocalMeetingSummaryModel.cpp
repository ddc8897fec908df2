/*
 * Produces a meeting summary draft from one model call whose reply must follow a JSON schema.
 * `generate` checks readiness and language, lets the optional thread choice pick a team, awaits
 * the backend and decodes the reply. Backend errors go through `mapped`, so callers meet summary
 * errors or a cancellation. The token is tested again after each wait, because it may have been
 * cancelled meanwhile.
 */
#include "LocalMeetingSummaryModel.h"

#include "JsonReader.h"
#include "LanguageModelError.h"
#include "LanguageModelLanguages.h"
#include "MeetingSummary/MeetingSummaryError.h"
#include "MeetingSummaryDraftSchema.h"

namespace vrell {

namespace {

QString preparingMessage()
{
    return QStringLiteral("Apple Intelligence is still preparing its local model. Try summarizing later; transcript "
                          "and export still work.");
}

QString otherReasonMessage()
{
    return QStringLiteral("Apple Intelligence is currently unavailable; transcript and export still work.");
}

QString modelUnavailableMessage()
{
    return QStringLiteral(
        "Apple Intelligence's local model is unavailable. Try later; transcript and export still work.");
}

QString unsupportedLanguageMessage()
{
    return QStringLiteral(
        "Apple Intelligence does not support this summary language; transcript and export still work.");
}

// Keeps apart what the user can be told: input that is too large, a model that cannot be loaded
// and a helper that cannot start. The remaining kinds end as a plain `failed`, and the technical
// detail is dropped.
MeetingSummaryError mapped(const LanguageModelError &error)
{
    switch (error.kind()) {
    case LanguageModelError::Kind::contextOverflow:
        return MeetingSummaryError(MeetingSummaryError::Kind::inputTooLarge);
    case LanguageModelError::Kind::modelUnreadable:
        return MeetingSummaryError::unavailable(modelUnavailableMessage());
    case LanguageModelError::Kind::helperUnavailable:
        return MeetingSummaryError::unavailable(otherReasonMessage());
    case LanguageModelError::Kind::invalidReply:
    case LanguageModelError::Kind::failed:
        break;
    }
    return MeetingSummaryError(MeetingSummaryError::Kind::failed);
}

} // namespace

LocalMeetingSummaryModel::LocalMeetingSummaryModel(LanguageModelBackend &backend, ThreadChoice threads)
    : m_backend(backend)
    , m_threads(std::move(threads))
{
}

MeetingSummaryAvailability LocalMeetingSummaryModel::availability() const
{
    // Without a default case, so that a compiler can warn when a readiness value is added;
    // `unavailable` leaves the switch for the return below.
    switch (m_backend.readiness()) {
    case LanguageModelReadiness::ready:
        return MeetingSummaryAvailability::available();
    case LanguageModelReadiness::preparing:
        return MeetingSummaryAvailability::unavailable(preparingMessage());
    case LanguageModelReadiness::unavailable:
        break;
    }
    return MeetingSummaryAvailability::unavailable(otherReasonMessage());
}

bool LocalMeetingSummaryModel::supportsLanguage(const QString &languageCode) const
{
    return LanguageModelLanguages::supports(languageCode);
}

QString LocalMeetingSummaryModel::engine() const
{
    return QStringLiteral("llama.cpp");
}

// Puts the schema into the instructions as text as well, so that the model reads the form it is
// asked for; `generate` also passes the schema in the call, for the helper to hold the reply to.
QString LocalMeetingSummaryModel::sessionInstructions(const QString &instructions)
{
    return instructions + QStringLiteral("\n\nReply with one JSON object that follows this JSON schema:\n")
        + QString::fromUtf8(MeetingSummaryDraftSchema::json());
}

QCoro::Task<MeetingSummaryDraft> LocalMeetingSummaryModel::generate(MeetingSummaryModelRequest request,
                                                                    CancellationToken token)
{
    token.throwIfCancelled();
    const MeetingSummaryAvailability available = availability();
    if (!available.isAvailable())
        throw MeetingSummaryError::unavailable(*available.unavailableMessage);
    // A request that names no language is let through unchecked.
    if (request.language && !supportsLanguage(*request.language))
        throw MeetingSummaryError::unavailable(unsupportedLanguageMessage());

    // Keeps its default values when no thread choice was given.
    SummaryTeam team;
    if (m_threads) {
        auto choosing = m_threads();
        team = co_await std::move(choosing);
        // Choosing may take a while; a request cancelled meanwhile must not start a generation.
        token.throwIfCancelled();
    }
    // Filled by position: the order must stay that of the fields in LanguageModelCall, where
    // `threads` and `replyThreads` are both int and could be swapped unnoticed.
    LanguageModelCall call{sessionInstructions(request.instructions),
                           request.prompt,
                           request.maximumResponseTokens,
                           MeetingSummaryDraftSchema::json(),
                           team.threads,
                           team.replyThreads,
                           team.spin};
    QString reply;
    try {
        auto completing = m_backend.complete(std::move(call), token);
        reply = co_await std::move(completing);
    } catch (const CancelledError &) {
        throw;
    } catch (const LanguageModelError &error) {
        // A helper stopped by cancelling may surface as an ordinary error, so the token is asked
        // before the error is mapped.
        token.throwIfCancelled();
        throw mapped(error);
    } catch (...) {
        token.throwIfCancelled();
        throw MeetingSummaryError(MeetingSummaryError::Kind::failed);
    }
    token.throwIfCancelled();
    // Only a reply that does not decode becomes `failed` here; other exceptions pass through
    // unchanged.
    try {
        co_return MeetingSummaryDraft::decode(reply.toUtf8());
    } catch (const JsonDecodeError &) {
        throw MeetingSummaryError(MeetingSummaryError::Kind::failed);
    }
}

} // namespace vrell
