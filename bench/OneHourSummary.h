#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace vrell::bench {

// What one timed summary of a generated one-hour meeting took.
struct TimedSummary {
    double wallSeconds = 0;
    int requests = 0;
    int promptTokens = 0;
    int reusedPromptTokens = 0;
    int generatedTokens = 0;
    int batchedTokens = 0;
    int guessedTokens = 0;
    // The helper's own figures: the prompts' and replies' seconds, and the
    // requests' whole time through the client (writing, reading, the
    // helper's tokenizing and grammar set-up besides).
    double promptSeconds = 0;
    double generationSeconds = 0;
    double requestSeconds = 0;
    // Each request's prompt tokens evaluated at its threads: for pricing
    // them at the measured speed.
    std::vector<std::pair<int, int>> evaluatedAtThreads;
    // The threads of the first and the last request.
    int firstThreads = 0;
    int lastThreads = 0;
    // Empty when the run ended with notes.
    QString failure;
};

// The texts the summarizer sends the model for a generated meeting of
// `minutes` (an hour: two speakers, about 9,000 words), made by its own
// chunker and prompts.
struct SummaryTexts {
    // The instructions with the draft's schema, as every request's session
    // gets them.
    QString sessionInstructions;
    // Each part's extraction prompt, in order.
    QStringList partPrompts;
    // The first two merges of the run: each of two typical drafts citing
    // their parts' first segments, as every merge of the run is.
    QStringList mergePrompts;
    // A typical part's draft as JSON: what a reply writes.
    QByteArray draft;

    // All of it, for a generated vocabulary to learn from.
    QByteArray all() const;
};
SummaryTexts summaryTexts(int minutes = 60);

// The application's summarizer (LocalMeetingSummarizer with the summary
// model adapter, the application's budget and its thread choice) over the
// generated meeting of `minutes` through the helper on `modelPath`. Random
// weights write no draft the summarizer could accept and never end one: each
// reply is generated and timed under the draft's grammar up to `replyTokens`
// (a typical draft's length, where a trained model would end it), and the run
// then goes on with a stand-in draft of typical size citing the request's own
// evidence, so that the merges carry what real ones carry.
TimedSummary timeOneHourSummary(const QString &modelPath, int minutes, int replyTokens);

} // namespace vrell::bench
