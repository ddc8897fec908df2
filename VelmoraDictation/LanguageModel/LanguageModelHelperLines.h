#pragma once

#include <QByteArray>
#include <QString>

namespace vrell {

// What one generation reports besides its text.
struct LanguageModelReply {
    QString text;
    int promptTokens = 0;
    int generatedTokens = 0;
    double promptSeconds = 0;
    double generationSeconds = 0;
    // The leading prompt tokens an earlier request had evaluated already.
    int reusedPromptTokens = 0;
    // The generated tokens the helper guessed from the grammar and evaluated
    // in a batch with the token before them.
    int batchedTokens = 0;
    // The tokens it guessed in all, those the model refused included.
    int guessedTokens = 0;
    // The teams the prompt and the reply computed with, and the rounds
    // their waiting threads spun.
    int promptThreads = 0;
    int replyThreads = 0;
    qint64 spinCount = 0;
};

// The lines the language-model helper writes on its output, one JSON object
// each. Every failure is a LanguageModelError; an "invalidReply" one means
// the helper can no longer be trusted.
class LanguageModelHelperLines {
public:
    // The first line: the model loaded ("ready") or why not
    // ("modelUnreadable").
    static void readReady(const QByteArray &line);
    // The answer to request `id`; the helper's own refusal is
    // "contextOverflow" or "failed".
    static LanguageModelReply readReply(const QByteArray &line, qint64 id);
};

} // namespace vrell
