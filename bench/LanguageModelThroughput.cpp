// Prompt and generation speed of the language-model helper on random-weight
// models with the dimensions (and usual quantization) of real instruct
// models and a vocabulary learnt from the summary's own texts (a generated
// one-hour meeting's prompts, the instructions and schema, the drafts a
// faithful model writes for them), so that a request has about the tokens a
// real tokenizer makes of it; beside llama.cpp's own measurement loop on the
// same library, model and threads, side by side in pairs, both started
// afresh each round: prompts from an empty context, and free-text replies
// after as many tokens as a part's request has. Then the one-hour plan: the
// summarizer's requests as its run sends them (a part after a part, a merge
// after a part, a merge after a merge, each reusing the prefix the one before
// left), each reply under the draft's grammar, and the hour priced at those
// requests' own speeds with every reply as long as its request's stand-in
// draft (see StandInDraft.h: a part's holds its decisions, commitments, open
// question and replaced plan with their evidence, a merge's carries both of
// its own forward). Then what a guess of the text a grammar forces costs when
// refused, and replies under the draft's grammar one by one and with guesses
// batched, in turns (see ForcedTokenBatching.cpp). Then, beside the plan, the
// wall time of the application's summarizer over the same meeting through the
// helper, each reply stopped at its stand-in draft's length, and where it
// goes beside the plan's items with the speeds behind both (see
// OneHourSummary.h; --plan-only leaves it out); and beside that hour the same
// run with every reply at the budget's token cap, its replies priced at their
// own speeds, with the load average at the run's start and end.
// The models are generated once into the build tree. --quick runs the tiny
// test model once, on a five-minute meeting, in seconds; --minutes plans and
// times a meeting of another length. --loop and
// --forced-tokens name other programs in place of the two built beside it.
//   vrell-bench-language-model [--threads N] [--rounds N] [--minutes N] [--plan-only] [--quick] [--loop PROGRAM]
//                              [--forced-tokens PROGRAM] [preset...]
// Presets: tiny qwen2.5-0.5b qwen2.5-1.5b qwen2.5-7b (default: the second).
// The threads are the application's choice for a summary now unless told;
// each figure is the median of the rounds (the free-text replies' of their
// summed times). The timed run always takes the
// application's choice, asked before each request. The machine's load
// average is printed at the start and the end: every figure here moves with
// the other work on the machine. A program it starts that cannot run, or
// answers with something other than a speed, ends it with status 2.

#include "BenchLanguageModels.h"
#include "EngineThreadPolicy.h"
#include "HelperMeasurement.h"
#include "IdleProcessors.h"
#include "LanguageModel/LanguageModelHelperClient.h"
#include "LanguageModel/MeetingSummaryDraftSchema.h"
#include "MeetingSummary/MeetingSummaryBudget.h"
#include "OneHourSummary.h"
#include "RunBlocking.h"
#include "SummaryTexts.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace vrell;
using namespace vrell::bench;

namespace {

// The programs beside the helper, as built unless told.
struct Programs {
    QString loop = QStringLiteral(VRELL_LANGUAGE_MODEL_LOOP);
    QString forcedTokens = QStringLiteral(VRELL_LANGUAGE_MODEL_FORCED_TOKENS);
};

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

// A one-hour meeting's summary, 10 % of its length.
constexpr int goalSeconds = 360;

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readLine()).section(u' ', 0, 2)
                                          : QStringLiteral("unknown");
}

QString oneMinuteLoad()
{
    return loadAverage().section(u' ', 0, 0);
}

// The hour as the run goes: the first part's prompt from an empty context,
// every later request after the one before it (sharing the instructions,
// schema and header; a merge after a merge shares its first draft's opening
// too), each reply as long as its draft, priced at the speeds measured on
// the same requests. Later merges carry longer drafts in their prompts than
// the second: the timed run shows what that costs.
struct Plan {
    double promptSeconds = 0;
    double replySeconds = 0;
    double promptTokens = 0;
    double replyTokens = 0;

    Plan(const Measurement &speed, const DraftTokens &drafts)
    {
        const auto parts = double(drafts.parts.size());
        const auto merges = double(drafts.merges.size());
        prompts(1, speed.fresh);
        prompts(parts - 1, speed.part);
        for (const int tokens : drafts.parts)
            reply(tokens, speed.part);
        if (merges > 0) {
            prompts(1, speed.firstMerge);
            prompts(merges - 1, speed.merge);
            for (std::size_t merge = 0; merge < drafts.merges.size(); ++merge)
                reply(drafts.merges[merge], merge == 0 ? speed.firstMerge : speed.merge);
        }
    }
    double seconds() const { return promptSeconds + replySeconds; }

private:
    void prompts(double count, const RequestFigures &request)
    {
        promptTokens += count * request.evaluatedTokens();
        promptSeconds += count * request.promptSeconds;
    }
    void reply(double tokens, const RequestFigures &request)
    {
        replyTokens += tokens;
        replySeconds += tokens / request.replyTokensPerSecond();
    }
};

// The timed run beside the plan: the plan's items beside what the run spent
// on them, and the speeds behind both (the plan's prompts at the run's
// threads, a prompt's speed taken to grow with its threads).
void printTimedRun(const bench::TimedSummary &run, const Plan &plan, int planThreads)
{
    double evaluated = 0;
    double threadWeighted = 0;
    for (const auto &[tokens, threads] : run.evaluatedAtThreads) {
        evaluated += tokens;
        threadWeighted += double(tokens) * std::max(threads, 1);
    }
    const double runThreads = evaluated > 0 ? threadWeighted / evaluated : planThreads;
    const double plannedPrompts = plan.promptSeconds * planThreads / runThreads;
    const double helperOwn = run.requestSeconds - run.promptSeconds - run.generationSeconds;
    const double outside = run.wallSeconds - run.requestSeconds;
    const double planned = plannedPrompts + plan.replySeconds;
    std::printf("  timed: %d requests at %d to %d threads, %.0f s wall beside the plan's %.0f s at these threads "
                "(%.2fx)%s%s\n",
                run.requests, run.firstThreads, run.lastThreads, run.wallSeconds, planned, run.wallSeconds / planned,
                run.failure.isEmpty() ? "" : "; the run failed: ", qPrintable(run.failure));
    std::printf("    %-62s %9s %9s\n", "where the timed run's time went", "plan", "timed");
    std::printf("    %-62s %8.1fs %8.1fs\n",
                qPrintable(QStringLiteral("prompts: %1 tokens evaluated (planned %2), %3 reused")
                               .arg(evaluated)
                               .arg(plan.promptTokens)
                               .arg(run.reusedPromptTokens)),
                plannedPrompts, run.promptSeconds);
    std::printf("    %-62s %8.1fs %8.1fs\n",
                qPrintable(QStringLiteral("replies: %1 tokens (planned %2), %3 of %4 guesses kept")
                               .arg(run.generatedTokens)
                               .arg(plan.replyTokens)
                               .arg(run.batchedTokens)
                               .arg(run.guessedTokens)),
                plan.replySeconds, run.generationSeconds);
    std::printf("    %-62s %8.1fs %8.1fs\n", "the helper's own work around them", 0.0, helperOwn);
    std::printf("    %-62s %8.1fs %8.1fs\n", "outside the helper (thread choice, summarizer)", 0.0, outside);
    std::printf("    %-62s %8.1fs %8.1fs\n", "in all", planned, run.wallSeconds);
    std::printf("    speeds t/s, plan and timed: prompts %.1f and %.1f, replies %.1f and %.1f\n",
                plan.promptTokens / plannedPrompts, evaluated / run.promptSeconds, plan.replyTokens / plan.replySeconds,
                run.generatedTokens / run.generationSeconds);
    std::fflush(stdout);
}

// The hour as timed, replies as long as their drafts, beside the same run
// with every reply at `cap`: its prompts and the work around them as timed,
// each reply priced at its own speed.
void printHour(const bench::TimedSummary &run, const DraftTokens &drafts, int cap, const QString &loadBefore,
               const QString &loadAfter)
{
    double capped = run.wallSeconds;
    std::vector<int> replies;
    for (const auto &[tokens, seconds] : run.replies) {
        replies.push_back(tokens);
        if (tokens > 0)
            capped += seconds * (double(cap) / tokens - 1);
    }
    std::vector<int> draftTokens = drafts.parts;
    draftTokens.insert(draftTokens.end(), drafts.merges.begin(), drafts.merges.end());
    const auto [fewest, most] = std::minmax_element(replies.begin(), replies.end());
    const auto [shortest, longest] = std::minmax_element(draftTokens.begin(), draftTokens.end());
    std::printf("  the hour: %.0f s timed with drafts of real content (replies of %d to %d tokens, the drafts' %d to "
                "%d), %.0f s with every reply at the %d-token cap (the same run, each reply priced at its own "
                "speed); load average %s at its start, %s at its end (goal: %d s)\n",
                run.wallSeconds, replies.empty() ? 0 : *fewest, replies.empty() ? 0 : *most, *shortest, *longest,
                capped, cap, qPrintable(loadBefore), qPrintable(loadAfter), goalSeconds);
    std::fflush(stdout);
}

// The tokens of prompts and drafts in `model`'s vocabulary, told by the
// helper; it keeps the drafts' counts.
class TokenCounter {
public:
    explicit TokenCounter(const QString &model)
        : m_client(bench::helperOptions(model))
    {
    }
    int request(const QString &instructions, const QString &prompt)
    {
        return runBlocking(m_client.generate({instructions, prompt, 1, {}, 0}, {})).promptTokens;
    }
    std::vector<int> drafts(const QList<QByteArray> &jsons)
    {
        if (!m_emptyPrompt)
            m_emptyPrompt = request(QStringLiteral("i"), QStringLiteral("\n"));
        std::vector<int> counts;
        for (const QByteArray &draft : jsons) {
            auto counted = m_draftTokens.constFind(draft);
            if (counted == m_draftTokens.constEnd())
                counted = m_draftTokens.insert(
                    draft, request(QStringLiteral("i"), u'\n' + QString::fromUtf8(draft)) - *m_emptyPrompt);
            counts.push_back(*counted);
        }
        return counts;
    }
    const QHash<QByteArray, int> &draftTokens() const { return m_draftTokens; }

private:
    LanguageModelHelperClient m_client;
    std::optional<int> m_emptyPrompt;
    QHash<QByteArray, int> m_draftTokens;
};

// The bytes and tokens of the run's stand-in drafts, parts and merges apart.
void printDrafts(const QString &preset, const bench::SummaryTexts &texts, const DraftTokens &drafts)
{
    const auto range = [](const auto &values) {
        const auto [least, most] = std::minmax_element(values.begin(), values.end());
        return QStringLiteral("%1 to %2").arg(qlonglong(*least)).arg(qlonglong(*most));
    };
    const auto bytes = [](const QList<QByteArray> &jsons) {
        std::vector<qsizetype> sizes;
        for (const QByteArray &json : jsons)
            sizes.push_back(json.size());
        return sizes;
    };
    std::printf("%s: stand-in drafts, where each reply stops: the parts' %s bytes (%s tokens), the merges' %s bytes "
                "(%s tokens)\n",
                qPrintable(preset), qPrintable(range(bytes(texts.partDrafts))), qPrintable(range(drafts.parts)),
                qPrintable(range(bytes(texts.mergeDrafts))), qPrintable(range(drafts.merges)));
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
    int minutes = 60;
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
        else if (arguments[index] == QStringLiteral("--minutes") && index + 1 < arguments.size())
            minutes = std::max(1, arguments[++index].toInt());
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
    const int meetingMinutes = quick ? 5 : minutes;
    try {
        const bench::SummaryTexts texts = bench::summaryTexts(meetingMinutes);
        const int parts = int(texts.partPrompts.size());
        if (texts.mergePrompts.isEmpty()) {
            std::fprintf(stderr, "a %d-minute meeting is one part, with no merge to measure\n", meetingMinutes);
            return 2;
        }
        std::printf("%d-minute meeting: %d parts and %d merges (%lld and %lld bytes of prompt), %lld bytes of "
                    "instructions and schema\n",
                    meetingMinutes, parts, parts - 1, static_cast<long long>(texts.partPrompts.first().toUtf8().size()),
                    static_cast<long long>(texts.mergePrompts.first().toUtf8().size()),
                    static_cast<long long>(texts.sessionInstructions.toUtf8().size()));
        std::printf("threads %d for prompts (the summary's choice now, with no engine of ours at work: %d), %d for "
                    "replies, the helper's GOMP_SPINCOUNT %s, %d rounds; load average %s\n",
                    threads, quietChoice, replyThreads(threads), EngineThreadPolicy::languageModelSpinCount().c_str(),
                    rounds, qPrintable(loadAverage()));
        // One vocabulary, learnt from an hour's texts, for meetings of any length.
        const QByteArray vocabularyText = meetingMinutes == 60 ? texts.all() : bench::summaryTexts(60).all();
        for (const QString &preset : presets) {
            const QString model = bench::languageModel(preset, vocabularyText);
            if (model.isEmpty()) {
                std::fprintf(stderr, "could not generate the %s model\n", qPrintable(preset));
                return 2;
            }
            // Random weights never end a draft: every reply stops where its
            // stand-in draft (the one the run goes on with) would end. The
            // counter's helper ends before anything is measured.
            int partTokens = 0;
            DraftTokens drafts;
            QHash<QByteArray, int> draftTokens;
            {
                TokenCounter count(model);
                partTokens = count.request(texts.sessionInstructions, texts.partPrompts.first());
                drafts = {count.drafts(texts.partDrafts), count.drafts(texts.mergeDrafts)};
                draftTokens = count.draftTokens();
            }
            printDrafts(preset, texts, drafts);
            std::vector<Measurement> measuredRounds;
            for (int round = 0; round < rounds; ++round) {
                HelperMeasurement helper(model, programs.loop, threads, texts, partTokens, drafts, freeReplyTokens,
                                         round % 2 == 1);
                measuredRounds.push_back(helper.round(round));
            }
            const Measurement speed = combined(measuredRounds);
            const Plan plan(speed, drafts);
            std::printf("  prompt t/s  helper %7.1f  llama.cpp %7.1f  ratio %.3f (median of the rounds' ratios); the "
                        "helper's runtime in the loop's process %.3f\n",
                        speed.fresh.promptTokensPerSecond(), speed.referencePromptTokensPerSecond, speed.promptRatio,
                        speed.inProcessPromptRatio);
            std::printf("  reply t/s after %.0f tokens, free text: helper %7.1f  llama.cpp %7.1f  ratio %.3f (of the "
                        "times summed over %.0f tokens in pairs)\n",
                        speed.replyDepth, speed.replyTokensPerSecond(), speed.referenceReplyTokensPerSecond(),
                        speed.replyRatio(), speed.replyTokens);
            const auto describe = [](const char *what, const RequestFigures &request) {
                std::printf("  %-24s %5.0f prompt tokens, %5.0f of them reused, the rest at %7.1f t/s; %4.0f reply "
                            "tokens at %5.1f t/s under the draft's grammar\n",
                            what, request.promptTokens, request.reusedTokens, request.promptTokensPerSecond(),
                            request.replyTokens, request.replyTokensPerSecond());
            };
            describe("a part from empty:", speed.fresh);
            describe("a part after a part:", speed.part);
            describe("a merge after a part:", speed.firstMerge);
            describe("a merge after a merge:", speed.merge);
            // A trained model may write on to the reply cap: the hour's
            // bound at the same speeds.
            const int cap = int(MeetingSummaryBudget().maximumResponseTokens);
            const Plan capped(speed, drafts.atCap(cap));
            std::printf("  the meeting planned: %.0f s (prompts %.0f s, replies %.0f s): %s; with every reply at the "
                        "%d-token cap about %.0f s\n",
                        plan.seconds(), plan.promptSeconds, plan.replySeconds,
                        plan.seconds() <= goalSeconds ? "goal met" : "goal missed", cap, capped.seconds());
            std::printf("  forced text guessed in batches:\n");
            std::fflush(stdout);
            const int forcedTokens = quick ? 64 : drafts.parts.front();
            const auto forcedPromptBytes = int(texts.partPrompts.first().toUtf8().size());
            for (const char *shape : {"price", "as-sent", "bounded"})
                compareForcedTokenBatching(programs.forcedTokens, shape, model, threads, forcedPromptBytes,
                                           forcedTokens, rounds);
            if (timed) {
                const QString loadBefore = oneMinuteLoad();
                const bench::TimedSummary run = bench::timeOneHourSummary(model, meetingMinutes, draftTokens);
                const QString loadAfter = oneMinuteLoad();
                printTimedRun(run, plan, threads);
                if (!run.failure.isEmpty())
                    throw MeasurementFailure("the timed run failed: " + run.failure.toStdString());
                printHour(run, drafts, cap, loadBefore, loadAfter);
            }
        }
    } catch (const std::exception &failure) {
        // A helper that cannot answer throws its own error through the client.
        std::fprintf(stderr, "cannot measure: %s\n", failure.what());
        return 2;
    }
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    std::printf("goal: a one-hour meeting summarised in at most %d s (10 %% of its length)\n", goalSeconds);
    return 0;
}
