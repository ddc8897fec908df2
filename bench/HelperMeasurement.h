#pragma once

#include "LanguageModel/LanguageModelHelperClient.h"
#include "SummaryTexts.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

namespace vrell::bench {

// A program the benchmark started could not run or gave no figure: what
// would be printed in its place is no measurement.
class MeasurementFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `speed` when it is a measured speed; else a MeasurementFailure naming `what`.
double measured(double speed, const QString &what);
// The helper's reply team beside a prompt team of `threads`.
int replyThreads(int threads);
double median(std::vector<double> values);

// One request's figures as the helper gave them.
struct RequestFigures {
    double promptTokens = 0;
    double reusedTokens = 0;
    double promptSeconds = 0;
    double replyTokens = 0;
    double replySeconds = 0;

    static RequestFigures of(const LanguageModelReply &reply);
    double evaluatedTokens() const { return promptTokens - reusedTokens; }
    double promptTokensPerSecond() const { return evaluatedTokens() / promptSeconds; }
    double replyTokensPerSecond() const { return replyTokens / replySeconds; }
    double seconds() const { return promptSeconds + replySeconds; }
};

// The tokens of each stand-in draft of the run in the order it asks for
// them: where each reply stops.
struct DraftTokens {
    std::vector<int> parts;
    std::vector<int> merges;

    // As many replies, each at `cap`.
    DraftTokens atCap(int cap) const
    {
        return {std::vector<int>(parts.size(), cap), std::vector<int>(merges.size(), cap)};
    }
};

struct Measurement {
    // A part's prompt evaluated from an empty context.
    RequestFigures fresh;
    // Requests as the run sends them, each after the one before: a part
    // after a part, the first merge after a part, a merge after a merge;
    // each reply under the draft's grammar as long as its stand-in draft.
    RequestFigures part;
    RequestFigures firstMerge;
    RequestFigures merge;
    double referencePromptTokensPerSecond = 0;
    // The helper's prompt speed over the loop's in the same round.
    double promptRatio = 0;
    // The helper's runtime over the loop in the loop's own process.
    double inProcessPromptRatio = 0;
    // Free-text replies after a part's prompt: their tokens, and the seconds
    // the helper and the loop (after as many tokens) took for them in
    // pairs. Summed, a burst of other work on one piece moves the ratio by
    // that piece's share only.
    double replyDepth = 0;
    double replyTokens = 0;
    double helperReplySeconds = 0;
    double loopReplySeconds = 0;

    double replyTokensPerSecond() const { return replyTokens / helperReplySeconds; }
    double referenceReplyTokensPerSecond() const { return replyTokens / loopReplySeconds; }
    double replyRatio() const { return loopReplySeconds / helperReplySeconds; }
};

// One round's helper and llama.cpp loop, both started for it. Two copies of
// the same loop started side by side on this machine kept speeds up to 6 %
// apart for as long as they ran, either way round from one start to the
// next: a run that kept one pair of processes would judge their placement,
// not the code.
class HelperMeasurement {
public:
    // Starts the helper and the loop on `modelPath`, each warmed up, the
    // helper first when `helperFirst`.
    HelperMeasurement(const QString &modelPath, const QString &loopProgram, int threads, const SummaryTexts &texts,
                      int partTokens, const DraftTokens &drafts, int freeReplyTokens, bool helperFirst);
    ~HelperMeasurement();
    HelperMeasurement(const HelperMeasurement &) = delete;
    HelperMeasurement &operator=(const HelperMeasurement &) = delete;

    // One round of prompts, the run's requests and free-text replies, each
    // beside llama.cpp's loop; its figures are printed as it ends.
    Measurement round(int index);

private:
    LanguageModelReply summaryRequest(const QString &instructions, const QString &prompt, int maximumTokens);
    RequestFigures draftRequest(const QString &instructions, const QString &prompt, int draftTokens,
                                const QString &what);
    double loop(const QString &what, int tokens, int depth = 0);
    double runtimePrompt();
    static double speedIn(const QStringList &answer, const QString &what);
    QStringList askLoop(const QString &request);

    QString m_modelPath;
    int m_threads;
    const bench::SummaryTexts &m_texts;
    const DraftTokens &m_drafts;
    int m_freeReplyTokens;
    int m_requestBytes;
    int m_freshPromptTokens;
    int m_runtimePromptTokens;
    int m_replyPieceTokens;
    int m_replyDepth = 0;
    LanguageModelHelperClient m_client;
    QProcess m_loop;
};

// The rounds' medians, and the free-text replies' sums over all of them.
Measurement combined(const std::vector<Measurement> &rounds);

} // namespace vrell::bench
