/*
 * Gives one input line to both readers of the helper's output, readReady and readReply, and checks
 * which kinds of error each may raise. The two are independent: a line that fails as a first line
 * is still tried as a reply. A reply that was read is written out by replyLine and read again, and
 * must come back equal.
 */
#include "FuzzInput.h"
#include "LanguageModel/LanguageModelError.h"
#include "LanguageModel/LanguageModelHelperLines.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace vrell;

namespace {

// Both readReply calls and replyLine use this one id, so the line written back answers the same
// request as the input.
constexpr qint64 requestID = 1;

// A reply line as the helper writes it.
QByteArray replyLine(const LanguageModelReply &reply)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("id"), requestID},
                                     {QStringLiteral("text"), reply.text},
                                     {QStringLiteral("promptTokens"), reply.promptTokens},
                                     {QStringLiteral("generatedTokens"), reply.generatedTokens},
                                     {QStringLiteral("promptSeconds"), reply.promptSeconds},
                                     {QStringLiteral("generationSeconds"), reply.generationSeconds}})
        .toJson(QJsonDocument::Compact);
}

bool operator==(const LanguageModelReply &one, const LanguageModelReply &other)
{
    // The seconds are compared without a tolerance, so they have to pass through the JSON text
    // without any rounding.
    return one.text == other.text && one.promptTokens == other.promptTokens
        && one.generatedTokens == other.generatedTokens && one.promptSeconds == other.promptSeconds
        && one.generationSeconds == other.generationSeconds;
}

} // namespace

// A line of the language-model helper's output, read as its first line and
// as the reply to request 1; a reply read writes back unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray line = fuzz::bytes(data, size);
    try {
        LanguageModelHelperLines::readReady(line);
    } catch (const LanguageModelError &error) {
        // Only the kind of a failure is checked; a line that readReady accepts passes with its
        // result unused.
        fuzz::require(error.kind() == LanguageModelError::Kind::invalidReply
                          || error.kind() == LanguageModelError::Kind::modelUnreadable,
                      "a first line is ready, unreadable or not a line of the helper");
    }
    LanguageModelReply reply;
    try {
        reply = LanguageModelHelperLines::readReply(line, requestID);
    } catch (const LanguageModelError &error) {
        fuzz::require(error.kind() != LanguageModelError::Kind::helperUnavailable
                          && error.kind() != LanguageModelError::Kind::modelUnreadable,
                      "a reply line fails only as a reply");
        return 0;
    }
    // No handler surrounds this call, so a written reply that is refused ends the run just as an
    // unequal one does.
    fuzz::require(LanguageModelHelperLines::readReply(replyLine(reply), requestID) == reply,
                  "a reply read back as written");
    return 0;
}
