// One summary request's own work through the language-model helper (the
// part of a prompt after the instructions and schema an earlier request of
// the run left evaluated, then a reply of 128 tokens) on a
// random-weight model of Qwen2.5-0.5B's dimensions, first on a quiet
// machine, then beside one busy-looping process per core, at the threads
// the application chooses for a summary at each moment and at every
// physical core (the earlier choice) side by side. Prints each choice's
// quiet and loaded time, its fair share of the loaded machine (see
// CpuHogs.h: the quiet time at the same thread count, scaled) and how far
// the loaded time is from it. The reply is free text: under the draft's
// grammar random weights would take the grammar's slow path at almost every
// step, which a trained model rarely takes. Goal: the application's choice
// loaded at most 2x its fair share, and its quiet time no worse than every
// core's.
// Usage: vrell-bench-summary-under-load [--quick] [rounds]
// --quick runs one round on the tiny test model, to show the benchmark still
// runs; its figures mean nothing.

#include "BenchLanguageModels.h"
#include "CpuHogs.h"
#include "EngineThreadPolicy.h"
#include "IdleProcessors.h"
#include "LanguageModel/LanguageModelHelperClient.h"
#include "MeetingSummary/MeetingSummaryBudget.h"
#include "MeetingSummary/MeetingSummaryPrompt.h"
#include "RunBlocking.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <vector>

using namespace vrell;

namespace {

// UTF-8 bytes per token of a real multilingual tokenizer on English text.
constexpr double bytesPerToken = 3.5;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

class SummaryRequests {
public:
    explicit SummaryRequests(const QString &modelPath)
        : m_client(bench::helperOptions(modelPath))
    {
        // The first request loads the model; it is not counted.
        runBlocking(m_client.generate({QStringLiteral("i"), QStringLiteral("p"), 1, {}}, {}));
    }

    // The median seconds of `rounds` requests at `threads`.
    double seconds(const char *what, int threads, int rounds)
    {
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round) {
            // A new first line keeps an earlier request from being reused.
            const QString instructions = QStringLiteral("Request %1.\n").arg(++m_requests);
            QElapsedTimer timer;
            timer.start();
            runBlocking(m_client.generate({instructions, transcript(), 128, {}, threads}, {}));
            times.push_back(double(timer.nsecsElapsed()) / 1e9);
            std::printf("  %s, %d threads: %.3f s\n", what, threads, times.back());
            std::fflush(stdout);
        }
        return median(times);
    }

private:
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

    const int everyCore = EngineThreadPolicy::physicalCores();
    const int quietChoice = EngineThreadPolicy::summaryThreads(0, IdleProcessors().measure());
    std::map<int, double> quiet;
    quiet[quietChoice] = requests.seconds("quiet", quietChoice, rounds);
    if (!quiet.count(everyCore))
        quiet[everyCore] = requests.seconds("quiet", everyCore, rounds);

    hogs.start();
    const int loadedChoice = EngineThreadPolicy::summaryThreads(0, IdleProcessors().measure());
    const double loaded = requests.seconds("loaded", loadedChoice, rounds);
    // The earlier choice collapses here: one request shows it.
    const double loadedEveryCore = requests.seconds("loaded", everyCore, 1);
    // The quiet time at the loaded choice's count, for its fair share.
    hogs.pause();
    if (!quiet.count(loadedChoice))
        quiet[loadedChoice] = requests.seconds("quiet", loadedChoice, rounds);

    std::printf("a summary request's own work (a part's transcript, 128 reply tokens), median of %d, %d cores, %d "
                "busy processes\n",
                rounds, cores, hogs.count());
    std::printf("%-30s %8s %9s %9s %11s %7s\n", "threads", "team", "quiet s", "loaded s", "fair share", "ratio");
    const double fair = bench::fairShare(quiet[loadedChoice], hogs.count(), loadedChoice, cores);
    const double fairEveryCore = bench::fairShare(quiet[everyCore], hogs.count(), everyCore, cores);
    std::printf("%-30s %3d, %3d %9.3f %9.3f %11.3f %7.2f\n", "the application's choice now", quietChoice, loadedChoice,
                quiet[quietChoice], loaded, fair, loaded / fair);
    std::printf("%-30s %8d %9.3f %9.3f %11.3f %7.2f\n", "every physical core (before)", everyCore, quiet[everyCore],
                loadedEveryCore, fairEveryCore, loadedEveryCore / fairEveryCore);
    std::printf("quiet: the application's choice %.2fx every core's time; loaded: %.2fx\n",
                quiet[quietChoice] / quiet[everyCore], loaded / loadedEveryCore);
    std::printf("goal: the application's choice loaded at most 2x its fair share (%.2f)\n", loaded / fair);
    return loaded / fair <= 2 ? 0 : 1;
}
