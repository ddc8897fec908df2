#pragma once

#include <QByteArray>
#include <QString>

namespace vrell {

// One self-contained generation: a fresh session with these instructions,
// greedy sampling and a cap on generated tokens.
struct LanguageModelCall {
    QString instructions;
    QString prompt;
    qint64 maximumResponseTokens = 0;
    // Compact JSON text of a schema the reply must follow, its properties in
    // the order they are to be generated; free text when empty.
    QByteArray schema;
    // The threads the model computes this call's prompt with; 0 leaves the
    // helper's own count.
    int threads = 0;
    // The threads its reply computes with, at most the helper's own count
    // and the prompt's; 0 for as many as that allows.
    int replyThreads = 0;
    // Whether the helper's waiting threads spin as it started
    // (EngineThreadPolicy::languageModelSpinCount) or sleep at once.
    bool spin = true;
};

} // namespace vrell
