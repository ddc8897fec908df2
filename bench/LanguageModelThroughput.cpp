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
// test model once, on a five-minute meeting, in seconds.
//   vrell-bench-language-model [--threads N] [--rounds N] [--plan-only] [--quick] [preset...]
// Presets: tiny qwen2.5-0.5b qwen2.5-1.5b qwen2.5-7b (default: the second).
// The threads are the application's choice for a summary now unless told;
// each figure is the median of the rounds. The timed run always takes the
// application's choice, asked before each request. The machine's load
// average is printed at the start and the end: every figure here moves with
// the other work on the machine.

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
#include <QTemporaryFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

using namespace vrell;

namespace {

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
void compareForcedTokenBatching(const char *shape, const QString &model, int threads, double promptTokens,
                                int maximumTokens, int rounds)
{
    const QByteArray schema = MeetingSummaryDraftSchema::json();
    QTemporaryFile file;
    if (!file.open() || file.write(schema) != schema.size() || !file.flush())
        return;
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.setProcessEnvironment(bench::languageModelEnvironment());
    run.start(QStringLiteral(VRELL_LANGUAGE_MODEL_FORCED_TOKENS),
              {model, QString::number(replyThreads(threads)), QString::number(threads), file.fileName(),
               QString::fromLatin1(shape), QString::number(int(promptTokens)), QString::number(maximumTokens),
               QString::number(rounds)});
    if (!run.waitForFinished(-1) || run.exitCode() != 0)
        std::printf("  the forced-token comparison (%s) failed\n", shape);
    std::fflush(stdout);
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
    double replyTokensPerSecond = 0;
    double referencePromptTokensPerSecond = 0;
    double referenceReplyTokensPerSecond = 0;
    // The helper's speeds over the loop's in the same round.
    double promptRatio = 0;
    double replyRatio = 0;
    // The helper's runtime over the loop in the loop's own process.
    double inProcessPromptRatio = 0;
};

// One round's helper and llama.cpp loop, both started for it. Two copies of
// the same loop started side by side on this machine kept speeds up to 6 %
// apart for as long as they ran, either way round from one start to the
// next: a run that kept one pair of processes would judge their placement,
// not the code.
class HelperMeasurement {
public:
    HelperMeasurement(const QString &modelPath, int threads, RequestShape shape, int replyTokens, bool helperFirst)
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
        const auto startLoop = [this, shape] {
            m_loop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_loop.setProcessEnvironment(bench::languageModelEnvironment());
            m_loop.start(QStringLiteral(VRELL_LANGUAGE_MODEL_LOOP),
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
                    return (fresh.promptTokens - fresh.reusedPromptTokens) / fresh.promptSeconds;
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
        result.tailTokensPerSecond = (following.promptTokens - following.reusedPromptTokens) / following.promptSeconds;
        result.reusedShare = double(following.reusedPromptTokens) / following.promptTokens;
        // Replies in short pieces, the helper's and the loop's in turns.
        std::vector<double> helperSpeeds;
        std::vector<double> loopSpeeds;
        std::vector<double> ratios;
        for (int generated = 0; generated < m_replyTokens; generated += replyPiece) {
            const LanguageModelReply reply = runBlocking(
                m_client.generate({QStringLiteral("Write."), QStringLiteral("Go on."), replyPiece, {}, m_threads}, {}));
            helperSpeeds.push_back(reply.generatedTokens / reply.generationSeconds);
            loopSpeeds.push_back(loop(QStringLiteral("reply"), reply.generatedTokens));
            ratios.push_back(helperSpeeds.back() / loopSpeeds.back());
        }
        result.replyTokensPerSecond = median(helperSpeeds);
        result.referenceReplyTokensPerSecond = median(loopSpeeds);
        result.replyRatio = median(ratios);
        std::printf("  round %d: prompt t/s helper %.1f, llama.cpp %.1f (%.3f; in one process %.3f); reply t/s helper "
                    "%.1f, llama.cpp %.1f (%.3f)\n",
                    index, result.promptTokensPerSecond, result.referencePromptTokensPerSecond, result.promptRatio,
                    result.inProcessPromptRatio, result.replyTokensPerSecond, result.referenceReplyTokensPerSecond,
                    result.replyRatio);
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
    double loop(const QString &what, int tokens) { return askLoop(what, tokens).value(0).toDouble(); }

    // The helper's runtime's tokens per second on a request's prompt in the
    // loop's process, keeping the count of its tokens for the loop's own.
    double runtimePrompt()
    {
        const QStringList answer = askLoop(QStringLiteral("runtime"), int(m_shape.promptTokens));
        m_runtimePromptTokens = answer.value(1).toInt();
        return answer.value(0).toDouble();
    }

    QStringList askLoop(const QString &what, int count)
    {
        m_loop.write(QStringLiteral("%1 %2\n").arg(what).arg(count).toLatin1());
        while (!m_loop.canReadLine()) {
            if (!m_loop.waitForReadyRead(-1))
                return {};
        }
        return QString::fromLatin1(m_loop.readLine()).trimmed().split(u' ');
    }

    QString m_modelPath;
    int m_threads;
    int m_replyTokens;
    RequestShape m_shape;
    int m_freshPromptTokens = int(m_shape.promptTokens);
    int m_runtimePromptTokens = int(m_shape.promptTokens);
    LanguageModelHelperClient m_client;
    QProcess m_loop;
};

Measurement medianOf(const std::vector<Measurement> &rounds)
{
    const auto of = [&rounds](double Measurement::*field) {
        std::vector<double> values;
        for (const Measurement &round : rounds)
            values.push_back(round.*field);
        return median(values);
    };
    return {of(&Measurement::promptTokensPerSecond),
            of(&Measurement::tailTokensPerSecond),
            of(&Measurement::reusedShare),
            of(&Measurement::replyTokensPerSecond),
            of(&Measurement::referencePromptTokensPerSecond),
            of(&Measurement::referenceReplyTokensPerSecond),
            of(&Measurement::promptRatio),
            of(&Measurement::replyRatio),
            of(&Measurement::inProcessPromptRatio)};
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
    const double plannedReplies = run.generatedTokens / speed.replyTokensPerSecond;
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
    for (const QString &preset : presets) {
        const QString model = bench::languageModel(preset);
        if (model.isEmpty()) {
            std::fprintf(stderr, "could not generate the %s model\n", qPrintable(preset));
            return 1;
        }
        std::vector<Measurement> measured;
        for (int round = 0; round < rounds; ++round) {
            HelperMeasurement helper(model, threads, {partPromptTokens, sharedTokens}, freeReplyTokens, round % 2 == 1);
            measured.push_back(helper.round(round));
        }
        const Measurement speed = medianOf(measured);
        // Every request after the run's first evaluates only what follows
        // the shared prefix.
        const auto hour = [&](double replyTokens, bool reuse) {
            const auto request = [&](double promptTokens) {
                const double prompt = reuse ? promptTokens * (1 - speed.reusedShare) / speed.tailTokensPerSecond
                                            : promptTokens / speed.promptTokensPerSecond;
                return prompt + replyTokens / speed.replyTokensPerSecond;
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
        std::printf("  reply t/s   helper %7.1f  llama.cpp %7.1f  ratio %.3f (median of the rounds' ratios)\n",
                    speed.replyTokensPerSecond, speed.referenceReplyTokensPerSecond, speed.replyRatio);
        std::printf("  prefix reused: %.0f %% of each request's prompt, about %.0f tokens; the rest at %.1f t/s\n",
                    100 * speed.reusedShare, speed.reusedShare * partPromptTokens, speed.tailTokensPerSecond);
        std::printf("  one hour: %.0f s typical, %.0f s longest replies (without prefix reuse %.0f s, %.0f s): %s\n",
                    typical, longest, hour(typicalReplyTokens, false), hour(longestReplyTokens, false),
                    longest <= 360       ? "goal met"
                        : typical <= 360 ? "goal met for typical replies"
                                         : "goal missed");
        std::printf("  forced text guessed in batches:\n");
        std::fflush(stdout);
        const int forcedTokens = quick ? 64 : budget.maximumResponseTokens;
        for (const char *shape : {"price", "as-sent", "bounded"})
            compareForcedTokenBatching(shape, model, threads, partPromptTokens - sharedTokens, forcedTokens, rounds);
        if (timed)
            printTimedRun(bench::timeOneHourSummary(model, meetingMinutes), speed, threads, typical, longest);
    }
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    std::printf("goal: a one-hour meeting summarised in at most 360 s (10 %% of its length)\n");
    return 0;
}
