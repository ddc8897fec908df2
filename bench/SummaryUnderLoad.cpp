// One summary request's own work through the language-model helper (a
// part's transcript, then a free-text reply of 128 tokens) on a random-weight
// model of Qwen2.5-0.5B's dimensions, on a quiet machine and beside one
// busy-looping process per core in turns, each request's teams chosen from
// the processors idle as it is sent:
// - the application's choice: the summary's prompt threads, its threads
//   spinning while they wait only while processors are idle for them (with
//   a reply team of no more threads than there are), else sleeping at once
//   and replying on one thread;
// - the same prompt with the reply at the helper's own count, always
//   spinning (the choice before);
// - every physical core for the prompt, always spinning (the choice before
//   that, one quiet and one loaded request).
// A loaded request is compared with its fair share
// of the loaded machine (see CpuHogs.h): the quiet time of the same teams,
// the prompt and the reply each scaled by its own team. A loaded request
// still running at 3x its fair share is stopped, so that every half ends in
// bounded time, and prints its ratio as "> 3". Every figure has the load
// average and the idle processors beside it (the machine is shared), and a
// choice's ratio is its summed loaded time over its summed fair share, which
// one burst of other work moves less than a median does. The reply is free
// text: under the draft's grammar random weights would take the grammar's
// slow path at almost every step, which a trained model rarely takes. Goal:
// the application's choice loaded at most 2x its fair share, and its quiet
// time no worse than the choice before.
// Usage: vrell-bench-summary-under-load [--quick] [rounds]
// --quick runs one round on the tiny test model, to show the benchmark still
// runs; its figures mean nothing.

#include "BenchLanguageModels.h"
#include "CancellationToken.h"
#include "CpuHogs.h"
#include "EngineThreadPolicy.h"
#include "IdleProcessors.h"
#include "LanguageModel/LanguageModelHelperClient.h"
#include "LanguageModel/SummaryThreads.h"
#include "MeetingSummary/MeetingSummaryBudget.h"
#include "MeetingSummary/MeetingSummaryPrompt.h"
#include "RunBlocking.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using namespace vrell;

namespace {

// UTF-8 bytes per token of a real multilingual tokenizer on English text.
constexpr double bytesPerToken = 3.5;
constexpr int replyTokens = 128;
// A loaded request still running at this many times its fair share is
// stopped, and so is a quiet one at this many times the run's first (the
// application's choice): the earlier choices collapse beside other work.
constexpr double stopRatio = 3;

struct Timing {
    double seconds = 0;
    // The helper's own figures.
    double replySeconds = 0;
    int promptThreads = 0;
    int replyThreads = 0;
    qint64 spinCount = 0;
    bool finished = true;
};

// The load average and the processors idle just before a figure.
struct MachineState {
    double load = 0;
    std::optional<double> idle;

    static MachineState now()
    {
        MachineState state;
        std::ifstream("/proc/loadavg") >> state.load;
        state.idle = IdleProcessors().measure();
        return state;
    }
    std::string text() const
    {
        char line[64];
        std::snprintf(line, sizeof line, "load %.1f, %.1f idle", load, idle.value_or(-1));
        return line;
    }
};

class SummaryRequests {
public:
    explicit SummaryRequests(const QString &modelPath)
        : m_client(bench::helperOptions(modelPath))
    {
        warm();
    }

    // One request at `team`; stopped after `limitSeconds` when that is
    // positive.
    Timing run(SummaryTeam team, double limitSeconds)
    {
        // A new first line keeps an earlier request from being reused.
        const QString instructions = QStringLiteral("Request %1.\n").arg(++m_requests);
        CancellationToken token;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [token] { token.cancel(); });
        if (limitSeconds > 0)
            limit.start(int(limitSeconds * 1000));
        QElapsedTimer timer;
        timer.start();
        Timing timing;
        try {
            const LanguageModelReply reply = runBlocking(m_client.generate(
                {instructions, transcript(), replyTokens, {}, team.threads, team.replyThreads, team.spin}, token));
            timing.replySeconds = reply.generationSeconds;
            timing.promptThreads = reply.promptThreads;
            timing.replyThreads = reply.replyThreads;
            timing.spinCount = reply.spinCount;
        } catch (const CancelledError &) {
            timing.finished = false;
        }
        timing.seconds = double(timer.nsecsElapsed()) / 1e9;
        // A stopped request ended the helper: the next one must not pay
        // for loading the model.
        if (!timing.finished)
            warm();
        return timing;
    }

private:
    // The first request loads the model; it is not counted.
    void warm() { runBlocking(m_client.generate({QStringLiteral("i"), QStringLiteral("p"), 1, {}}, {})); }

    // A part's transcript lines. The generated model's byte-level
    // vocabulary makes about a token of each byte, so texts are cut to as
    // many bytes as a real request has tokens.
    static QString transcript()
    {
        const double partTokens = (MeetingSummaryBudget().maximumRequestBytes
                                   - MeetingSummaryPrompt::instructions().size())
            / bytesPerToken;
        QStringList lines;
        qsizetype size = 0;
        for (int segment = 1; size < partTokens; ++segment) {
            lines.append(QStringLiteral("[s%1 %2.0-%3.0] You: We should move the launch review to Thursday.")
                             .arg(segment)
                             .arg(segment * 5)
                             .arg(segment * 5 + 4));
            size += lines.last().size() + 1;
        }
        return lines.join(u'\n');
    }

    LanguageModelHelperClient m_client;
    int m_requests = 0;
};

struct Choice {
    const char *name;
    std::function<SummaryTeam(std::optional<double> idle)> team;
    // Rounds after the first run only its quiet request.
    bool loadedOnce;
    // Only in the first round.
    bool once;
};

struct Totals {
    double quiet = 0;
    double loaded = 0;
    double fair = 0;
    bool quietStopped = false;
    bool stopped = false;
    // The last loaded request's teams.
    SummaryTeam team;
};

class UnderLoad {
public:
    UnderLoad(SummaryRequests &requests, const bench::CpuHogs &hogs, int cores)
        : m_requests(requests)
        , m_hogs(hogs)
        , m_cores(cores)
    {
    }

    // A quiet request at the choice's quiet teams, then, when `loaded`, one
    // beside the busy loops at its loaded teams, and its fair share from the
    // same teams' quiet time.
    void round(int number, const Choice &choice, bool loaded, Totals &totals)
    {
        const MachineState quietState = MachineState::now();
        const Timing quiet = m_requests.run(choice.team(quietState.idle), m_quietLimit);
        report(number, choice.name, "quiet", quiet, quietState, "");
        totals.quiet += quiet.seconds;
        totals.quietStopped = totals.quietStopped || !quiet.finished;
        if (m_quietLimit == 0)
            m_quietLimit = stopRatio * quiet.seconds;
        if (!loaded || !quiet.finished)
            return;

        m_hogs.resume();
        const MachineState loadedState = MachineState::now();
        const SummaryTeam team = choice.team(loadedState.idle);
        m_hogs.pause();
        Timing reference = quiet;
        const bool sameTeams = team.threads == quiet.promptThreads
            && (!team.replyThreads || team.replyThreads == quiet.replyThreads) && team.spin == (quiet.spinCount > 0);
        if (!sameTeams) {
            const MachineState referenceState = MachineState::now();
            // Only a spinning team collapses beside other work; a sleeping
            // one gives its processors up and ends, however much slower
            // than the first request its smaller team is.
            reference = m_requests.run(team, team.spin ? m_quietLimit : 0);
            report(number, choice.name, "quiet at its loaded teams", reference, referenceState, "");
            if (!reference.finished)
                return;
        }
        const double fair = fairShare(reference);

        m_hogs.resume();
        const Timing busy = m_requests.run(team, stopRatio * fair);
        m_hogs.pause();
        char ratio[48];
        std::snprintf(ratio, sizeof ratio, ", fair share %.3f s, ratio %s%.2f", fair, busy.finished ? "" : "> ",
                      busy.seconds / fair);
        report(number, choice.name, "loaded", busy, loadedState, ratio);
        totals.loaded += busy.seconds;
        totals.fair += fair;
        totals.stopped = totals.stopped || !busy.finished;
        totals.team = {team.threads, busy.finished ? busy.replyThreads : team.replyThreads};
    }

private:
    // The quiet time of `reference`, its prompt and its reply each scaled
    // by their own team.
    double fairShare(const Timing &reference) const
    {
        return bench::fairShare(reference.seconds - reference.replySeconds, m_hogs.count(), reference.promptThreads,
                                m_cores)
            + bench::fairShare(reference.replySeconds, m_hogs.count(), reference.replyThreads, m_cores);
    }

    static void report(int number, const char *name, const char *what, const Timing &timing, const MachineState &state,
                       const char *more)
    {
        if (timing.finished)
            std::printf("  round %d, %s, %s, teams %d/%d %s: %.3f s (reply %.1f tokens/s%s), %s\n", number, name, what,
                        timing.promptThreads, timing.replyThreads, timing.spinCount > 0 ? "spinning" : "sleeping",
                        timing.seconds, replyTokens / timing.replySeconds, more, state.text().c_str());
        else
            std::printf("  round %d, %s, %s: stopped after %.3f s%s, %s\n", number, name, what, timing.seconds, more,
                        state.text().c_str());
        std::fflush(stdout);
    }

    SummaryRequests &m_requests;
    const bench::CpuHogs &m_hogs;
    int m_cores;
    double m_quietLimit = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    const int cores = EngineThreadPolicy::machineThreads();
    // Forked before any thread starts.
    const bench::CpuHogs hogs(cores);
    QCoreApplication application(argc, argv);
    const bool quick = argc > 1 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--quick");
    const int first = quick ? 2 : 1;
    const int rounds = argc > first ? std::max(1, std::atoi(argv[first])) : quick ? 1 : 3;
    const QString model = bench::languageModel(quick ? QStringLiteral("tiny") : QStringLiteral("qwen2.5-0.5b"));
    if (model.isEmpty())
        return 2;
    SummaryRequests requests(model);
    hogs.start();
    hogs.pause();

    const Choice choices[] = {
        {"the application's choice now",
         [](std::optional<double> idle) {
             return SummaryTeam{EngineThreadPolicy::summaryThreads(0, idle),
                                EngineThreadPolicy::summaryReplyThreads(idle), EngineThreadPolicy::summarySpins(idle)};
         },
         false, false},
        {"replies at the helper's count (before)",
         [](std::optional<double> idle) {
             return SummaryTeam{EngineThreadPolicy::summaryThreads(0, idle), 0};
         },
         true, false},
        {"every physical core (earlier)",
         [](std::optional<double>) {
             return SummaryTeam{EngineThreadPolicy::physicalCores(), 0};
         },
         true, true},
    };
    constexpr size_t choiceCount = std::size(choices);
    Totals totals[choiceCount];
    UnderLoad underLoad(requests, hogs, cores);
    for (int round = 0; round < rounds; ++round) {
        // Each round in the other order than the last, so that a drift in
        // the machine's other work falls on every choice alike.
        for (size_t step = 0; step < choiceCount; ++step) {
            const size_t index = round % 2 == 0 ? step : choiceCount - 1 - step;
            const Choice &choice = choices[index];
            if (choice.once && round > 0)
                continue;
            underLoad.round(round + 1, choice, !choice.loadedOnce || round == 0, totals[index]);
        }
    }

    std::printf("a summary request's own work (a part's transcript, %d reply tokens), %d rounds, %d cores, %d busy "
                "processes\n",
                replyTokens, rounds, cores, hogs.count());
    std::printf("%-40s %12s %10s %10s %11s %7s\n", "threads", "loaded teams", "quiet s", "loaded s", "fair share",
                "ratio");
    for (size_t index = 0; index < choiceCount; ++index) {
        const Totals &total = totals[index];
        const char *stopped = total.quietStopped ? ">" : " ";
        if (total.fair == 0) {
            // Its quiet request was stopped, so it was not loaded.
            std::printf("%-40s %11s %s%9.3f\n", choices[index].name, "-", stopped, total.quiet);
            continue;
        }
        std::printf("%-40s %6d, %3d %s%9.3f %10.3f %11.3f %s%.2f\n", choices[index].name, total.team.threads,
                    total.team.replyThreads, stopped, total.quiet, total.loaded, total.fair, total.stopped ? "> " : "",
                    total.loaded / total.fair);
    }
    const double ratio = totals[0].loaded / totals[0].fair;
    std::printf("quiet: the application's choice %s%.2fx the time of replies at the helper's count (summed over %d "
                "rounds, in turns)\n",
                totals[1].quietStopped ? "< " : "", totals[0].quiet / totals[1].quiet, rounds);
    std::printf("goal: the application's choice loaded at most 2x its fair share (%.2f)\n", ratio);
    return ratio <= 2 && !totals[0].stopped ? 0 : 1;
}
