#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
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
    // Each request's reply: its tokens and seconds, for pricing replies of
    // another length at each one's own speed.
    std::vector<std::pair<int, double>> replies;
    // The threads of the first and the last request.
    int firstThreads = 0;
    int lastThreads = 0;
    // Empty when the run ended with notes.
    QString failure;
};

// The application's summarizer (LocalMeetingSummarizer with the summary
// model adapter, the application's budget and its thread choice) over the
// generated meeting of `minutes` through the helper on `modelPath`. Random
// weights write no draft the summarizer could accept and never end one: each
// reply is generated and timed under the draft's grammar up to the tokens
// of the stand-in draft a faithful model would write for it (`draftTokens`,
// by the draft's JSON: where a trained model would end it), and the run then
// goes on with that draft, so that the merges carry what real ones carry.
TimedSummary timeOneHourSummary(const QString &modelPath, int minutes, const QHash<QByteArray, int> &draftTokens);

} // namespace vrell::bench
