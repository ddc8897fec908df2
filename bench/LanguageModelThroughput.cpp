// Prompt and generation speed of the language-model helper on random-weight
// models with the dimensions (and usual quantization) of real instruct
// models, beside llama.cpp's own measurement loop on the same library, model
// and threads, side by side in pairs, both started afresh each round (the
// ratio is the median of the rounds', each the median of its pairs'); the
// prompt prefix a summary's requests share and the helper evaluates once;
// and the time the summarizer's chunk-and-merge plan would take for a
// one-hour meeting at the measured speeds. Then what a guess of the text a
// grammar forces costs when refused, and replies under the draft's grammar
// one by one and with guesses batched, in turns (see
// ForcedTokenBatching.cpp). Then, beside that plan, the wall time of the
// application's summarizer over a generated one-hour meeting through the
// helper, and where it goes beside the plan's own items priced at the same
// tokens: prompts, replies, the helper's own work around them and the
// summarizer's outside it (see OneHourSummary.h; --plan-only leaves it out).
// The models are generated once into the build tree. --quick runs the tiny
// test model once, on a five-minute meeting, in seconds. --loop and
// --forced-tokens name other programs in place of the two built beside it.
//   vrell-bench-language-model [--threads N] [--rounds N] [--plan-only] [--quick] [--loop PROGRAM]
//                              [--forced-tokens PROGRAM] [preset...]
// Presets: tiny qwen2.5-0.5b qwen2.5-1.5b qwen2.5-7b (default: the second).
// The threads are the application's choice for a summary now unless told;
// each figure is the median of the rounds. The timed run always takes the
// application's choice, asked before each request. The machine's load
// average is printed at the start and the end: every figure here moves with
// the other work on the machine. A program it starts that cannot run, or
// answers with something other than a speed, ends it with status 2.

#include "BenchLanguageModels.h"
#include "EngineThreadPolicy.h"
#include "IdleProcessors.h"
#include "LanguageModel/LanguageModelHelperClient.h"
#include "LanguageModel/LocalMeetingSummaryModel.h"
#include "LanguageModel/MeetingSummaryDraftSchema.h"
#include "MeetingSummary/MeetingSummaryBudget.h"
#include "MeetingSummary/MeetingSummaryPrompt.h"
#include "OneHourSummary.h"
#include "RunBlocking.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

using namespace vrell;

namespace {

// A program the benchmark started could not run or gave no figure: what
// would be printed in its place is no measurement.
class MeasurementFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The programs beside the helper, as built unless told.
struct Programs {
    QString loop = QStringLiteral(VRELL_LANGUAGE_MODEL_LOOP);
    QString forcedTokens = QStringLiteral(VRELL_LANGUAGE_MODEL_FORCED_TOKENS);
};

// `speed` when it is a measured speed.
double measured(double speed, const QString &what)
{
    if (!std::isfinite(speed) || speed <= 0)
        throw MeasurementFailure(QStringLiteral("%1 gave no speed").arg(what).toStdString());
    return speed;
}

// A one-hour meeting: about 150 spoken words a minute, six bytes a word with
// its space, and a transcript line prefix of about 30 bytes for each
// five-second segment.
constexpr double meetingBytes = 60 * 150 * 6 + 720 * 30;
// UTF-8 bytes per token of a real multilingual tokenizer on English text.
constexpr double bytesPerToken = 3.5;

// Transcript lines of about `bytes` UTF-8 bytes; `part` tells them apart.
QString transcript(qsizetype bytes, int part)
{
    QStringList lines{QStringLiteral("Part %1.").arg(part)};
    qsizetype size = lines.last().size() + 1;
    for (int segment = 1; size < bytes; ++segment) {
        lines.append(QStringLiteral("[s%1 %2.0-%3.0] You: We should move the launch review to Thursday and ask the "
                                    "design team for the final budget numbers.")
                         .arg(segment)
                         .arg(segment * 5)
                         .arg(segment * 5 + 4));
        size += lines.last().toUtf8().size() + 1;
    }
    return lines.join(u'\n');
}

// The tokens of each of a round's free-text replies, taken in turns with the
// loop's.
constexpr int replyPiece = 32;
// The prompts of a round, each timed beside one of the loop's.
constexpr int promptPairs = 3;

// The helper's reply team beside a prompt team of `threads`.
int replyThreads(int threads)
{
    return std::min(threads, EngineThreadPolicy::languageModelThreads());
}

// What a refused guess costs ("price"), or the reply under the draft's
// schema one by one and with forced text batched, in
// vrell-bench-forced-tokens, whose lines are printed as they come.
void compareForcedTokenBatching(const QString &program, const char *shape, const QString &model, int threads,
                                double promptTokens, int maximumTokens, int rounds)
{
    const QByteArray schema = MeetingSummaryDraftSchema::json();
    QTemporaryFile file;
    if (!file.open() || file.write(schema) != schema.size() || !file.flush())
        throw MeasurementFailure("the draft's schema could not be written for the forced-token comparison");
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.setProcessEnvironment(bench::languageModelEnvironment());
    run.start(program,
              {model, QString::number(replyThreads(threads)), QString::number(threads), file.fileName(),
               QString::fromLatin1(shape), QString::number(int(promptTokens)), QString::number(maximumTokens),
               QString::number(rounds)});
    // Its lines are printed as they come; one with a figure that is no
    // number ("nan", "inf") fails the comparison as an end would.
    static const QRegularExpression noNumber(QStringLiteral("(^|[^a-z])-?(nan|inf)([^a-z]|$)"),
                                             QRegularExpression::CaseInsensitiveOption);
    bool numbers = true;
    const auto printLines = [&run, &numbers] {
        while (run.canReadLine()) {
            const QByteArray line = run.readLine();
            numbers = numbers && !noNumber.match(QString::fromUtf8(line)).hasMatch();
            std::fputs(line.constData(), stdout);
        }
        std::fflush(stdout);
    };
    while (run.waitForReadyRead(-1))
        printLines();
    run.waitForFinished(-1);
    printLines();
    const QString failure = run.error() == QProcess::FailedToStart ? run.errorString()
        : run.exitStatus() != QProcess::NormalExit                 ? QStringLiteral("it crashed")
        : run.exitCode() != 0                                      ? QStringLiteral("status %1").arg(run.exitCode())
        : !numbers                                                 ? QStringLiteral("a figure is not a number")
                                                                   : QString();
    if (!failure.isEmpty())
        throw MeasurementFailure(QStringLiteral("the forced-token comparison (%1) failed: %2")
                                     .arg(QString::fromLatin1(shape), failure)
                                     .toStdString());
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readLine()).section(u' ', 0, 2)
                                          : QStringLiteral("unknown");
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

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

// The summary requests' shape in tokens of a real tokenizer. The generated
// models' byte-level vocabulary makes about one token of each byte, so texts
// are cut to as many bytes as a real request has tokens.
struct RequestShape {
    double promptTokens = 0;
    // The instructions and the schema, the same in every request of a run.
    double sharedTokens = 0;
};

struct Measurement {
    // A prompt evaluated from an empty context.
    double promptTokensPerSecond = 0;
    // The part of a prompt after the shared prefix an earlier request left.
    double tailTokensPerSecond = 0;
    // The share of a request's prompt tokens an earlier request left.
    double reusedShare = 0;
    double referencePromptTokensPerSecond = 0;
    // The helper's prompt speed over the loop's in the same round.
    double promptRatio = 0;
    // The helper's runtime over the loop in the loop's own process.
    double inProcessPromptRatio = 0;
    // The free-text replies' tokens, and the seconds the helper and the loop
    // took for them in pairs: summed, a burst of other work on one piece
    // moves the ratio by that piece's share only.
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
    HelperMeasurement(const QString &modelPath, const QString &loopProgram, int threads, RequestShape shape,
                      int replyTokens, bool helperFirst)
        : m_modelPath(modelPath)
        , m_threads(threads)
        , m_replyTokens(replyTokens)
        , m_shape(shape)
        , m_client(bench::helperOptions(modelPath))
    {
        // Each loads its model and warms up with a prompt of a request's size
        // (the loop makes a warm-up pass before its first prompt) before
        // either is measured, one after the other, the first in turns from
        // one round to the next: a model loading beside a prompt on a wide
        // team slowed that prompt several times. Neither is counted.
        const auto startLoop = [this, shape, loopProgram] {
            m_loop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_loop.setProcessEnvironment(bench::languageModelEnvironment());
            m_loop.start(loopProgram,
                         {m_modelPath, QString::number(m_threads), QString::number(replyThreads(m_threads))});
            loop(QStringLiteral("prompt"), int(shape.promptTokens));
            runtimePrompt();
        };
        const auto startHelper = [this, shape] {
            runBlocking(m_client.generate(
                {QStringLiteral("i"), transcript(qsizetype(shape.promptTokens), -1), 1, {}, m_threads}, {}));
        };
        if (helperFirst) {
            startHelper();
            startLoop();
        } else {
            startLoop();
            startHelper();
        }
    }
    ~HelperMeasurement()
    {
        m_loop.closeWriteChannel();
        m_loop.waitForFinished(-1);
    }
    HelperMeasurement(const HelperMeasurement &) = delete;
    HelperMeasurement &operator=(const HelperMeasurement &) = delete;

    // One round: summary-sized prompts under the draft schema from an empty
    // context, each beside one of llama.cpp's loop, another sharing the
    // last one's instructions, free text for the reply speed. Random weights
    // cannot follow a schema the way a trained model does: under one most of
    // their choices would take the grammar's slow path, which a real model
    // rarely takes.
    Measurement round(int index)
    {
        const QString shared = LocalMeetingSummaryModel::sessionInstructions(MeetingSummaryPrompt::instructions())
                                   .left(qsizetype(m_shape.sharedTokens));
        const auto tail = qsizetype(m_shape.promptTokens - m_shape.sharedTokens);
        // A prompt takes seconds, and a burst of other work on the machine
        // can halve one: the helper's and the loop's are timed side by side
        // in several pairs, each in the other order than the last, and the
        // round takes the median.
        std::vector<double> helperPromptSpeeds;
        std::vector<double> loopPromptSpeeds;
        std::vector<double> promptRatios;
        QString instructions;
        int prompt = index * promptPairs;
        for (int pair = 0; pair < promptPairs; ++pair, ++prompt) {
            // A new first line for each keeps an earlier prompt from being reused.
            instructions = QStringLiteral("Prompt %1.\n").arg(prompt) + shared;
            // The prompts differ by a digit at most: a loop going first takes
            // the last one's length.
            const auto [helperSpeed, loopSpeed] = inTurns(
                prompt % 2 == 1,
                [&] {
                    const LanguageModelReply fresh = summaryRequest(instructions, transcript(tail, 2 * prompt));
                    m_freshPromptTokens = fresh.promptTokens;
                    return measured((fresh.promptTokens - fresh.reusedPromptTokens) / fresh.promptSeconds,
                                    QStringLiteral("the helper's prompt"));
                },
                [this] { return loop(QStringLiteral("prompt"), m_freshPromptTokens); });
            helperPromptSpeeds.push_back(helperSpeed);
            loopPromptSpeeds.push_back(loopSpeed);
            promptRatios.push_back(helperSpeed / loopSpeed);
        }
        // After the round's last prompt, whose instructions it shares.
        const LanguageModelReply following = summaryRequest(instructions, transcript(tail, 2 * (prompt - 1) + 1));
        Measurement result;
        result.promptTokensPerSecond = median(helperPromptSpeeds);
        result.referencePromptTokensPerSecond = median(loopPromptSpeeds);
        result.promptRatio = median(promptRatios);
        // The same pairs with the helper's runtime in the loop's process.
        std::vector<double> inProcessRatios;
        for (int pair = 0; pair < promptPairs; ++pair) {
            const auto [runtimeSpeed, loopSpeed] = inTurns(
                pair % 2 == 1, [this] { return runtimePrompt(); },
                [this] { return loop(QStringLiteral("prompt"), m_runtimePromptTokens); });
            inProcessRatios.push_back(runtimeSpeed / loopSpeed);
        }
        result.inProcessPromptRatio = median(inProcessRatios);
        result.tailTokensPerSecond = measured((following.promptTokens - following.reusedPromptTokens)
                                                  / following.promptSeconds,
                                              QStringLiteral("the helper's prompt after the shared prefix"));
        result.reusedShare = double(following.reusedPromptTokens) / following.promptTokens;
        // Replies in short pieces, the helper's and the loop's in pairs, each
        // in the other order than the last.
        for (int piece = 0; result.replyTokens < m_replyTokens; ++piece) {
            const auto [helperSeconds, loopSeconds] = inTurns(
                piece % 2 == 1,
                [this] {
                    const LanguageModelReply reply = runBlocking(m_client.generate(
                        {QStringLiteral("Write."), QStringLiteral("Go on."), replyPiece, {}, m_threads}, {}));
                    m_replyPieceTokens = reply.generatedTokens;
                    return reply.generatedTokens
                        / measured(reply.generatedTokens / reply.generationSeconds,
                                   QStringLiteral("the helper's reply"));
                },
                [this] { return m_replyPieceTokens / loop(QStringLiteral("reply"), m_replyPieceTokens); });
            result.replyTokens += m_replyPieceTokens;
            result.helperReplySeconds += helperSeconds;
            result.loopReplySeconds += loopSeconds;
        }
        std::printf("  round %d: prompt t/s helper %.1f, llama.cpp %.1f (%.3f; in one process %.3f); reply t/s helper "
                    "%.1f, llama.cpp %.1f (%.3f)\n",
                    index, result.promptTokensPerSecond, result.referencePromptTokensPerSecond, result.promptRatio,
                    result.inProcessPromptRatio, result.replyTokensPerSecond(), result.referenceReplyTokensPerSecond(),
                    result.replyRatio());
        std::fflush(stdout);
        return result;
    }

private:
    LanguageModelReply summaryRequest(const QString &instructions, const QString &prompt)
    {
        return runBlocking(
            m_client.generate({instructions, prompt, 8, MeetingSummaryDraftSchema::json(), m_threads}, {}));
    }

    // llama.cpp's loop's tokens per second for a prompt or a reply of `tokens`.
    double loop(const QString &what, int tokens) { return speedIn(askLoop(what, tokens), what); }

    // The helper's runtime's tokens per second on a request's prompt in the
    // loop's process, keeping the count of its tokens for the loop's own.
    double runtimePrompt()
    {
        const QStringList answer = askLoop(QStringLiteral("runtime"), int(m_shape.promptTokens));
        m_runtimePromptTokens = answer.value(1).toInt();
        return speedIn(answer, QStringLiteral("runtime"));
    }

    static double speedIn(const QStringList &answer, const QString &what)
    {
        bool number = false;
        const double speed = answer.value(0).toDouble(&number);
        return measured(number ? speed : 0,
                        QStringLiteral("llama.cpp's loop (\"%1\": %2)").arg(what, answer.join(u' ')));
    }

    QStringList askLoop(const QString &what, int count)
    {
        m_loop.write(QStringLiteral("%1 %2\n").arg(what).arg(count).toLatin1());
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

    QString m_modelPath;
    int m_threads;
    int m_replyTokens;
    RequestShape m_shape;
    int m_freshPromptTokens = int(m_shape.promptTokens);
    int m_runtimePromptTokens = int(m_shape.promptTokens);
    int m_replyPieceTokens = replyPiece;
    LanguageModelHelperClient m_client;
    QProcess m_loop;
};

// The rounds' medians, and the replies' sums over all of them.
Measurement combined(const std::vector<Measurement> &rounds)
{
    const auto medianOf = [&rounds](double Measurement::*field) {
        std::vector<double> values;
        for (const Measurement &round : rounds)
            values.push_back(round.*field);
        return median(values);
    };
    const auto sumOf = [&rounds](double Measurement::*field) {
        double sum = 0;
        for (const Measurement &round : rounds)
            sum += round.*field;
        return sum;
    };
    Measurement result;
    result.promptTokensPerSecond = medianOf(&Measurement::promptTokensPerSecond);
    result.tailTokensPerSecond = medianOf(&Measurement::tailTokensPerSecond);
    result.reusedShare = medianOf(&Measurement::reusedShare);
    result.referencePromptTokensPerSecond = medianOf(&Measurement::referencePromptTokensPerSecond);
    result.promptRatio = medianOf(&Measurement::promptRatio);
    result.inProcessPromptRatio = medianOf(&Measurement::inProcessPromptRatio);
    result.replyTokens = sumOf(&Measurement::replyTokens);
    result.helperReplySeconds = sumOf(&Measurement::helperReplySeconds);
    result.loopReplySeconds = sumOf(&Measurement::loopReplySeconds);
    return result;
}

// The timed run beside the plan: the plan's own items priced at the timed
// run's tokens and threads (a prompt's speed taken to grow with its threads),
// each beside what the run spent on it.
void printTimedRun(const bench::TimedSummary &run, const Measurement &speed, int planThreads, double typical,
                   double longest)
{
    double plannedPrompts = 0;
    int evaluated = 0;
    for (const auto &[tokens, threads] : run.evaluatedAtThreads) {
        plannedPrompts += tokens / (speed.tailTokensPerSecond * std::max(threads, 1) / planThreads);
        evaluated += tokens;
    }
    const double plannedReplies = run.generatedTokens / speed.replyTokensPerSecond();
    const double helperOwn = run.requestSeconds - run.promptSeconds - run.generationSeconds;
    const double outside = run.wallSeconds - run.requestSeconds;
    std::printf("  timed: %d requests at %d to %d threads, %.0f s wall beside the plan's %.0f s typical and %.0f s "
                "longest replies (%.2fx the longest)%s%s\n",
                run.requests, run.firstThreads, run.lastThreads, run.wallSeconds, typical, longest,
                run.wallSeconds / longest, run.failure.isEmpty() ? "" : "; the run failed: ", qPrintable(run.failure));
    std::printf("    %-52s %9s %9s\n", "where the timed run's time went", "plan", "timed");
    std::printf(
        "    %-52s %8.1fs %8.1fs\n",
        qPrintable(
            QStringLiteral("prompts: %1 tokens evaluated, %2 reused").arg(evaluated).arg(run.reusedPromptTokens)),
        plannedPrompts, run.promptSeconds);
    std::printf("    %-52s %8.1fs %8.1fs\n",
                qPrintable(QStringLiteral("replies: %1 tokens (%2 at the cap), %3 of %4 guesses kept")
                               .arg(run.generatedTokens)
                               .arg(run.cappedReplies)
                               .arg(run.batchedTokens)
                               .arg(run.guessedTokens)),
                plannedReplies, run.generationSeconds);
    std::printf("    %-52s %8.1fs %8.1fs\n", "the helper's own work around them", 0.0, helperOwn);
    std::printf("    %-52s %8.1fs %8.1fs\n", "outside the helper (thread choice, summarizer)", 0.0, outside);
    std::printf("    %-52s %8.1fs %8.1fs\n", "in all", plannedPrompts + plannedReplies, run.wallSeconds);
    std::printf(
        "    the plan prices prompts at the measured speed after the shared prefix and replies at the free-text "
        "speed: a reply's time beyond that is the grammar's work; random weights cannot show how long a "
        "trained model's drafts are (these replies run to the cap unless the grammar ends them), how often it "
        "takes the grammar's slow path, nor how many of its guesses would stand; the generated vocabulary "
        "makes a token of about every byte, so these prompts have about %.1fx the tokens a real tokenizer "
        "gives, which the plan's own hour counts\n",
        bytesPerToken);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int quietChoice = EngineThreadPolicy::summaryThreads(0, IdleProcessors().measure());
    int threads = quietChoice;
    int rounds = 3;
    bool timed = true;
    bool quick = false;
    Programs programs;
    QStringList presets;
    const QStringList arguments = application.arguments().mid(1);
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        if (arguments[index] == QStringLiteral("--threads") && index + 1 < arguments.size())
            threads = arguments[++index].toInt();
        else if (arguments[index] == QStringLiteral("--rounds") && index + 1 < arguments.size())
            rounds = std::max(1, arguments[++index].toInt());
        else if (arguments[index] == QStringLiteral("--plan-only"))
            timed = false;
        else if (arguments[index] == QStringLiteral("--quick"))
            quick = true;
        else if (arguments[index] == QStringLiteral("--loop") && index + 1 < arguments.size())
            programs.loop = arguments[++index];
        else if (arguments[index] == QStringLiteral("--forced-tokens") && index + 1 < arguments.size())
            programs.forcedTokens = arguments[++index];
        else
            presets.append(arguments[index]);
    }
    if (presets.isEmpty())
        presets = {quick ? QStringLiteral("tiny") : QStringLiteral("qwen2.5-0.5b")};
    if (quick)
        rounds = 1;
    // A quick run's replies and meeting are short: it shows every figure
    // is made, not what they are.
    const int freeReplyTokens = quick ? 32 : 256;
    const int meetingMinutes = quick ? 5 : 60;

    const MeetingSummaryBudget budget;
    const double room = 4604;
    const int parts = int(std::ceil(meetingBytes / room));
    const int merges = parts - 1;
    const double schemaBytes = MeetingSummaryDraftSchema::json().size();
    const double sharedTokens =
        LocalMeetingSummaryModel::sessionInstructions(MeetingSummaryPrompt::instructions()).toUtf8().size()
        / bytesPerToken;
    const double partPromptTokens = (budget.maximumRequestBytes + schemaBytes + 60) / bytesPerToken;
    const double mergePromptTokens = (MeetingSummaryPrompt::instructions().toUtf8().size() + schemaBytes
                                      + 2.0 * budget.maximumDraftBytes + 300)
        / bytesPerToken;
    const double typicalReplyTokens = budget.maximumDraftBytes / bytesPerToken;
    const double longestReplyTokens = budget.maximumResponseTokens;

    std::printf("one-hour meeting: %d parts and %d merges; about %.0f prompt tokens a part, %.0f a merge, "
                "%.0f of each the instructions and schema\n",
                parts, merges, partPromptTokens, mergePromptTokens, sharedTokens);
    std::printf("threads %d for prompts (the summary's choice now, with no engine of ours at work: %d), %d for "
                "replies, the helper's GOMP_SPINCOUNT %s, %d rounds; load average %s\n",
                threads, quietChoice, replyThreads(threads), EngineThreadPolicy::languageModelSpinCount().c_str(),
                rounds, qPrintable(loadAverage()));
    try {
        for (const QString &preset : presets) {
            const QString model = bench::languageModel(preset);
            if (model.isEmpty()) {
                std::fprintf(stderr, "could not generate the %s model\n", qPrintable(preset));
                return 1;
            }
            std::vector<Measurement> measured;
            for (int round = 0; round < rounds; ++round) {
                HelperMeasurement helper(model, programs.loop, threads, {partPromptTokens, sharedTokens},
                                         freeReplyTokens, round % 2 == 1);
                measured.push_back(helper.round(round));
            }
            const Measurement speed = combined(measured);
            // Every request after the run's first evaluates only what follows
            // the shared prefix.
            const auto hour = [&](double replyTokens, bool reuse) {
                const auto request = [&](double promptTokens) {
                    const double prompt = reuse ? promptTokens * (1 - speed.reusedShare) / speed.tailTokensPerSecond
                                                : promptTokens / speed.promptTokensPerSecond;
                    return prompt + replyTokens / speed.replyTokensPerSecond();
                };
                return parts * request(partPromptTokens) + merges * request(mergePromptTokens)
                    + (reuse ? partPromptTokens * speed.reusedShare / speed.promptTokensPerSecond : 0);
            };
            const double typical = hour(typicalReplyTokens, true);
            const double longest = hour(longestReplyTokens, true);
            std::printf("%s\n", qPrintable(preset));
            std::printf("  prompt t/s  helper %7.1f  llama.cpp %7.1f  ratio %.3f (median of the rounds' ratios); the "
                        "helper's runtime in the loop's process %.3f\n",
                        speed.promptTokensPerSecond, speed.referencePromptTokensPerSecond, speed.promptRatio,
                        speed.inProcessPromptRatio);
            std::printf("  reply t/s   helper %7.1f  llama.cpp %7.1f  ratio %.3f (of the times summed over %.0f tokens "
                        "in pairs)\n",
                        speed.replyTokensPerSecond(), speed.referenceReplyTokensPerSecond(), speed.replyRatio(),
                        speed.replyTokens);
            std::printf("  prefix reused: %.0f %% of each request's prompt, about %.0f tokens; the rest at %.1f t/s\n",
                        100 * speed.reusedShare, speed.reusedShare * partPromptTokens, speed.tailTokensPerSecond);
            std::printf(
                "  one hour: %.0f s typical, %.0f s longest replies (without prefix reuse %.0f s, %.0f s): %s\n",
                typical, longest, hour(typicalReplyTokens, false), hour(longestReplyTokens, false),
                longest <= 360       ? "goal met"
                    : typical <= 360 ? "goal met for typical replies"
                                     : "goal missed");
            std::printf("  forced text guessed in batches:\n");
            std::fflush(stdout);
            const int forcedTokens = quick ? 64 : budget.maximumResponseTokens;
            for (const char *shape : {"price", "as-sent", "bounded"})
                compareForcedTokenBatching(programs.forcedTokens, shape, model, threads,
                                           partPromptTokens - sharedTokens, forcedTokens, rounds);
            if (timed) {
                const bench::TimedSummary run = bench::timeOneHourSummary(model, meetingMinutes);
                printTimedRun(run, speed, threads, typical, longest);
                if (!run.failure.isEmpty())
                    throw MeasurementFailure("the timed run failed: " + run.failure.toStdString());
            }
        }
    } catch (const std::exception &failure) {
        // A helper that cannot answer throws its own error through the client.
        std::fprintf(stderr, "cannot measure: %s\n", failure.what());
        return 2;
    }
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    std::printf("goal: a one-hour meeting summarised in at most 360 s (10 %% of its length)\n");
    return 0;
}
