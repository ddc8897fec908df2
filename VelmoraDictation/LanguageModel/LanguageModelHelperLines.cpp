/*
 * Turns the helper's output lines into a reply or a LanguageModelError. Both readers parse the
 * line first and then check its fields. The kind they throw matters to the client: after a reply
 * of kind `invalidReply` it stops the helper, while `contextOverflow` and `failed` leave it
 * running for the next request.
 */
#include "LanguageModelHelperLines.h"

#include "LanguageModelError.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vrell {

namespace {

// Valid JSON that is not an object, such as [1], is refused just like broken JSON.
QJsonObject parseLine(const QByteArray &line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw LanguageModelError(LanguageModelError::Kind::invalidReply,
                                 QStringLiteral("the helper wrote a line that is not a JSON object"));
    return document.object();
}

} // namespace

void LanguageModelHelperLines::readReady(const QByteArray &line)
{
    const QJsonObject ready = parseLine(line);
    // A missing or non-boolean "ready" reads as false, so a JSON object of another sort also
    // counts as a failed load.
    if (!ready.value(QStringLiteral("ready")).toBool())
        throw LanguageModelError(LanguageModelError::Kind::modelUnreadable,
                                 QStringLiteral("the helper could not load the model: %1")
                                     .arg(ready.value(QStringLiteral("message")).toString()));
}

LanguageModelReply LanguageModelHelperLines::readReply(const QByteArray &line, qint64 id)
{
    const QJsonObject reply = parseLine(line);
    // A missing or non-numeric id reads as -1, which matches no request because the client counts
    // from 1.
    if (reply.value(QStringLiteral("id")).toInteger(-1) != id)
        throw LanguageModelError(LanguageModelError::Kind::invalidReply,
                                 QStringLiteral("the helper answered another request"));
    const QString error = reply.value(QStringLiteral("error")).toString();
    // Checked before the text, since a refusal need not carry one; a missing or empty "error"
    // means success.
    if (!error.isEmpty()) {
        const QString message = reply.value(QStringLiteral("message")).toString();
        throw LanguageModelError(error == QStringLiteral("contextOverflow") ? LanguageModelError::Kind::contextOverflow
                                                                            : LanguageModelError::Kind::failed,
                                 message);
    }
    // Tests the type and not the content: an empty string is a valid reply, a missing text is not.
    if (!reply.value(QStringLiteral("text")).isString())
        throw LanguageModelError(LanguageModelError::Kind::invalidReply, QStringLiteral("the reply has no text"));
    // Filled by position, so the order must stay that of the fields in LanguageModelReply. Figures
    // the helper leaves out become 0 and do not fail the reply.
    return {reply.value(QStringLiteral("text")).toString(),
            reply.value(QStringLiteral("promptTokens")).toInt(),
            reply.value(QStringLiteral("generatedTokens")).toInt(),
            reply.value(QStringLiteral("promptSeconds")).toDouble(),
            reply.value(QStringLiteral("generationSeconds")).toDouble(),
            reply.value(QStringLiteral("reusedPromptTokens")).toInt(),
            reply.value(QStringLiteral("batchedTokens")).toInt(),
            reply.value(QStringLiteral("guessedTokens")).toInt(),
            reply.value(QStringLiteral("promptThreads")).toInt(),
            reply.value(QStringLiteral("replyThreads")).toInt(),
            reply.value(QStringLiteral("spinCount")).toInteger()};
}

} // namespace vrell
