#include "HelperMeasurement.h"

#include "BenchLanguageModels.h"
#include "EngineThreadPolicy.h"
#include "LanguageModel/MeetingSummaryDraftSchema.h"
#include "RunBlocking.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace vrell::bench {

namespace {

// The tokens of each of a round's free-text replies, taken in turns with the
// loop's.
constexpr int replyPiece = 32;
// The prompts of a round, each timed beside one of the loop's.
constexpr int promptPairs = 3;

// The speeds `helper` and `loop` measure one after the other, the loop's
// first when `loopFirst`: a loop going second may take the count of tokens
// the helper's measurement has just found.
template <typename Helper, typename Loop>
std::pair<double, double> inTurns(bool loopFirst, const Helper &helper, const Loop &loop)
{
    if (loopFirst) {
        const double loopSpeed = loop();
        return {helper(), loopSpeed};
    }
    const double helperSpeed = helper();
    return {helperSpeed, loop()};
}

// The request of the median time among the rounds'.
RequestFigures medianRequest(const std::vector<Measurement> &rounds, RequestFigures Measurement::*request)
{
    std::vector<RequestFigures> figures;
    for (const Measurement &round : rounds)
        figures.push_back(round.*request);
    std::sort(figures.begin(), figures.end(),
              [](const RequestFigures &one, const RequestFigures &other) { return one.seconds() < other.seconds(); });
    return figures[figures.size() / 2];
}

} // namespace

double measured(double speed, const QString &what)
{
    if (!std::isfinite(speed) || speed <= 0)
        throw MeasurementFailure(QStringLiteral("%1 gave no speed").arg(what).toStdString());
    return speed;
}

int replyThreads(int threads)
{
    return std::min(threads, EngineThreadPolicy::languageModelThreads());
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

RequestFigures RequestFigures::of(const LanguageModelReply &reply)
{
    return {double(reply.promptTokens), double(reply.reusedPromptTokens), reply.promptSeconds,
            double(reply.generatedTokens), reply.generationSeconds};
}

HelperMeasurement::HelperMeasurement(const QString &modelPath, const QString &loopProgram, int threads,
                                     const SummaryTexts &texts, int partTokens, const DraftTokens &drafts,
                                     int freeReplyTokens, bool helperFirst)
    : m_modelPath(modelPath)
    , m_threads(threads)
    , m_texts(texts)
    , m_drafts(drafts)
    , m_freeReplyTokens(freeReplyTokens)
    , m_requestBytes(int(texts.sessionInstructions.toUtf8().size() + texts.partPrompts.first().toUtf8().size()))
    , m_freshPromptTokens(partTokens)
    , m_runtimePromptTokens(partTokens)
    , m_replyPieceTokens(replyPiece)
    , m_client(helperOptions(modelPath))
{
    // Each loads its model and warms up with a prompt of a request's size
    // (the loop makes a warm-up pass before its first prompt) before
    // either is measured, one after the other, the first in turns from
    // one round to the next: a model loading beside a prompt on a wide
    // team slowed that prompt several times. Neither is counted.
    const auto startLoop = [this, loopProgram] {
        m_loop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_loop.setProcessEnvironment(bench::languageModelEnvironment());
        m_loop.start(loopProgram, {m_modelPath, QString::number(m_threads), QString::number(replyThreads(m_threads))});
        loop(QStringLiteral("prompt"), m_freshPromptTokens);
        runtimePrompt();
    };
    const auto startHelper = [this] {
        runBlocking(m_client.generate({QStringLiteral("i"), m_texts.partPrompts.first(), 1, {}, m_threads}, {}));
    };
    if (helperFirst) {
        startHelper();
        startLoop();
    } else {
        startLoop();
        startHelper();
    }
}
HelperMeasurement::~HelperMeasurement()
{
    m_loop.closeWriteChannel();
    m_loop.waitForFinished(-1);
}

// One round: part prompts under the draft schema from an empty context,
// each beside one of llama.cpp's loop; then a part, a merge and another
// merge as the run sends them; then free text after a part's prompt for
// the reply speed beside the loop's at the same depth.
Measurement HelperMeasurement::round(int index)
{
    const QStringList &parts = m_texts.partPrompts;
    // A prompt takes seconds, and a burst of other work on the machine
    // can halve one: the helper's and the loop's are timed side by side
    // in several pairs, each in the other order than the last, and the
    // round takes the median.
    std::vector<RequestFigures> freshPrompts;
    std::vector<double> loopPromptSpeeds;
    std::vector<double> promptRatios;
    QString instructions;
    int prompt = index * promptPairs;
    for (int pair = 0; pair < promptPairs; ++pair, ++prompt) {
        // A new first line for each keeps an earlier prompt from being reused.
        instructions = QStringLiteral("Prompt %1.\n").arg(prompt) + m_texts.sessionInstructions;
        // The prompts differ by a digit at most: a loop going first takes
        // the last one's length.
        const auto [helperSpeed, loopSpeed] = inTurns(
            prompt % 2 == 1,
            [&] {
                freshPrompts.push_back(
                    RequestFigures::of(summaryRequest(instructions, parts[prompt % parts.size()], 1)));
                m_freshPromptTokens = int(freshPrompts.back().promptTokens);
                return measured(freshPrompts.back().promptTokensPerSecond(), QStringLiteral("the helper's prompt"));
            },
            [this] { return loop(QStringLiteral("prompt"), m_freshPromptTokens); });
        loopPromptSpeeds.push_back(loopSpeed);
        promptRatios.push_back(helperSpeed / loopSpeed);
    }
    Measurement result;
    std::sort(freshPrompts.begin(), freshPrompts.end(), [](const RequestFigures &one, const RequestFigures &other) {
        return one.promptTokensPerSecond() < other.promptTokensPerSecond();
    });
    result.fresh = freshPrompts[freshPrompts.size() / 2];
    result.referencePromptTokensPerSecond = median(loopPromptSpeeds);
    result.promptRatio = median(promptRatios);
    // After the round's last prompt, whose instructions they share (the
    // part is the one after the last prompt's), each reply as long as
    // that request's draft. A meeting of two parts has no merge after a
    // merge: its one merge stands in, and the plan prices none of it.
    const qsizetype part = prompt % parts.size();
    const qsizetype secondMerge = std::min<qsizetype>(1, m_texts.mergePrompts.size() - 1);
    result.part = draftRequest(instructions, parts[part], m_drafts.parts[part], QStringLiteral("a part"));
    result.firstMerge = draftRequest(instructions, m_texts.mergePrompts.first(), m_drafts.merges.front(),
                                     QStringLiteral("a merge"));
    result.merge = draftRequest(instructions, m_texts.mergePrompts[secondMerge], m_drafts.merges[secondMerge],
                                QStringLiteral("a merge"));
    // The same pairs with the helper's runtime in the loop's process.
    std::vector<double> inProcessRatios;
    for (int pair = 0; pair < promptPairs; ++pair) {
        const auto [runtimeSpeed, loopSpeed] = inTurns(
            pair % 2 == 1, [this] { return runtimePrompt(); },
            [this] { return loop(QStringLiteral("prompt"), m_runtimePromptTokens); });
        inProcessRatios.push_back(runtimeSpeed / loopSpeed);
    }
    result.inProcessPromptRatio = median(inProcessRatios);
    // Free-text replies in short pieces after a part's prompt (kept from
    // one piece to the next), the helper's and the loop's in pairs, each
    // in the other order than the last.
    const QString &pieceInstructions = m_texts.sessionInstructions;
    const QString &piecePrompt = parts.first();
    for (int piece = 0; result.replyTokens < m_freeReplyTokens; ++piece) {
        const auto [helperSeconds, loopSeconds] = inTurns(
            piece % 2 == 1,
            [&] {
                const LanguageModelReply reply = runBlocking(
                    m_client.generate({pieceInstructions, piecePrompt, replyPiece, {}, m_threads}, {}));
                m_replyPieceTokens = reply.generatedTokens;
                m_replyDepth = reply.promptTokens;
                return reply.generatedTokens
                    / measured(reply.generatedTokens / reply.generationSeconds, QStringLiteral("the helper's reply"));
            },
            [this] { return m_replyPieceTokens / loop(QStringLiteral("reply"), m_replyPieceTokens, m_replyDepth); });
        result.replyTokens += m_replyPieceTokens;
        result.helperReplySeconds += helperSeconds;
        result.loopReplySeconds += loopSeconds;
    }
    result.replyDepth = m_replyDepth;
    std::printf("  round %d: prompt t/s helper %.1f, llama.cpp %.1f (%.3f; in one process %.3f); reply t/s after "
                "%.0f tokens helper %.1f, llama.cpp %.1f (%.3f); drafts' replies t/s: a part's %.1f, a merge's "
                "%.1f\n",
                index, result.fresh.promptTokensPerSecond(), result.referencePromptTokensPerSecond, result.promptRatio,
                result.inProcessPromptRatio, result.replyDepth, result.replyTokensPerSecond(),
                result.referenceReplyTokensPerSecond(), result.replyRatio(), result.part.replyTokensPerSecond(),
                result.merge.replyTokensPerSecond());
    std::fflush(stdout);
    return result;
}

LanguageModelReply HelperMeasurement::summaryRequest(const QString &instructions, const QString &prompt,
                                                     int maximumTokens)
{
    return runBlocking(
        m_client.generate({instructions, prompt, maximumTokens, MeetingSummaryDraftSchema::json(), m_threads}, {}));
}

// A request as the run sends it, its reply as long as its draft.
RequestFigures HelperMeasurement::draftRequest(const QString &instructions, const QString &prompt, int draftTokens,
                                               const QString &what)
{
    const RequestFigures figures = RequestFigures::of(summaryRequest(instructions, prompt, draftTokens));
    measured(figures.promptTokensPerSecond(), QStringLiteral("the helper's prompt of %1").arg(what));
    measured(figures.replyTokensPerSecond(), QStringLiteral("the helper's reply to %1").arg(what));
    return figures;
}

// llama.cpp's loop's tokens per second for a prompt or a reply of
// `tokens`, a reply's after `depth` tokens.
double HelperMeasurement::loop(const QString &what, int tokens, int depth)
{
    return speedIn(askLoop(QStringLiteral("%1 %2 %3").arg(what).arg(tokens).arg(depth)), what);
}

// The helper's runtime's tokens per second on a request's prompt in the
// loop's process, keeping the count of its tokens for the loop's own.
double HelperMeasurement::runtimePrompt()
{
    const QStringList answer = askLoop(QStringLiteral("runtime %1").arg(m_requestBytes));
    m_runtimePromptTokens = answer.value(1).toInt();
    return speedIn(answer, QStringLiteral("runtime"));
}

double HelperMeasurement::speedIn(const QStringList &answer, const QString &what)
{
    bool number = false;
    const double speed = answer.value(0).toDouble(&number);
    return measured(number ? speed : 0, QStringLiteral("llama.cpp's loop (\"%1\": %2)").arg(what, answer.join(u' ')));
}

QStringList HelperMeasurement::askLoop(const QString &request)
{
    m_loop.write((request + u'\n').toLatin1());
    while (!m_loop.canReadLine()) {
        if (!m_loop.waitForReadyRead(-1))
            throw MeasurementFailure(QStringLiteral("llama.cpp's loop (%1) %2")
                                         .arg(m_loop.program(),
                                              m_loop.error() == QProcess::FailedToStart
                                                  ? QStringLiteral("could not start: %1").arg(m_loop.errorString())
                                                  : QStringLiteral("ended with status %1").arg(m_loop.exitCode()))
                                         .toStdString());
    }
    return QString::fromLatin1(m_loop.readLine()).trimmed().split(u' ');
}

Measurement combined(const std::vector<Measurement> &rounds)
{
    const auto medianOf = [&rounds](double Measurement::*field) {
        std::vector<double> values;
        for (const Measurement &round : rounds)
            values.push_back(round.*field);
        return median(values);
    };
    Measurement result;
    result.fresh = medianRequest(rounds, &Measurement::fresh);
    result.part = medianRequest(rounds, &Measurement::part);
    result.firstMerge = medianRequest(rounds, &Measurement::firstMerge);
    result.merge = medianRequest(rounds, &Measurement::merge);
    result.referencePromptTokensPerSecond = medianOf(&Measurement::referencePromptTokensPerSecond);
    result.promptRatio = medianOf(&Measurement::promptRatio);
    result.inProcessPromptRatio = medianOf(&Measurement::inProcessPromptRatio);
    result.replyDepth = rounds.front().replyDepth;
    for (const Measurement &round : rounds) {
        result.replyTokens += round.replyTokens;
        result.helperReplySeconds += round.helperReplySeconds;
        result.loopReplySeconds += round.loopReplySeconds;
    }
    return result;
}

} // namespace vrell::bench
