// Recognition of a fixed clip through ParakeetTranscriber on a model of the
// real model's dimensions (random weights, generated once into the build
// tree), first on a quiet machine, then while one busy-looping process per
// core competes for the CPU, under each wait policy of the engine's OpenMP
// runtime side by side: no spin (the application's), the passive policy,
// a short spin of 10,000 and the runtime's default. The runtime reads its
// policy once as a process starts, so each policy runs in a child process
// of this program; the policies take turns for several rounds, so that the
// shared machine's changing load falls on all of them alike, and each
// figure is the median over the rounds. Prints each policy's quiet and
// loaded time, its fair share of the loaded machine (see CpuHogs.h) and how
// far the loaded time is from it. Goal: the application's policy loaded at
// most 2x its fair share.
// Usage: vrell-bench-engine-under-load [--quick] [seconds of audio] [recognitions] [hogs] [rounds]
// --quick runs once on a tiny model (1 s of audio, one recognition, one
// round), to show the benchmark still runs; its figures mean nothing.

#include "BenchSpeechModels.h"
#include "CpuHogs.h"
#include "EngineThreadPolicy.h"
#include "ModelDirectories.h"
#include "ModelRepositories.h"
#include "ParakeetTranscriber.h"
#include "RealModelShapes.h"
#include "RunBlocking.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

constexpr int sampleRate = 16000;
const QString childOption = QStringLiteral("--one-policy");
const QString quickOption = QStringLiteral("--quick");

struct Policy {
    const char *name;
    // GOMP_SPINCOUNT as the child starts; empty leaves the runtime its own
    // count (the application fills in an unset one).
    const char *spinCount;
    const char *waitPolicy;
};

const Policy policies[] = {
    {"spin 0 (the application's)", "0", nullptr},
    {"passive", "", "passive"},
    {"spin 10000", "10000", nullptr},
    {"runtime default", "", nullptr},
};

std::vector<float> speechLikeAudio(double seconds)
{
    std::vector<float> samples(size_t(seconds * sampleRate));
    for (size_t index = 0; index < samples.size(); ++index) {
        const double time = double(index) / sampleRate;
        samples[index] = float(0.3 * std::sin(2 * M_PI * 220 * time) * (0.5 + 0.5 * std::sin(2 * M_PI * 3 * time)));
    }
    return samples;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double medianSeconds(vrell::ParakeetTranscriber &transcriber, const std::vector<float> &audio, int recognitions)
{
    std::vector<double> times;
    for (int run = 0; run < recognitions; ++run) {
        QElapsedTimer timer;
        timer.start();
        vrell::runBlocking(transcriber.transcribe(audio));
        times.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    return median(times);
}

// One policy's run, in a child process: prints "quiet loaded team".
int measureOnePolicy(int argc, char *argv[], double seconds, int recognitions, int hogCount, bool quick)
{
    const vrell::bench::CpuHogs hogs(hogCount);
    QCoreApplication application(argc, argv);
    // The model lives in the build tree, never in the repository; a quick
    // run's tiny one in a folder of its own.
    QTemporaryDir quickState;
    qputenv("VELMORA_DICTATION_STATE_DIR",
            quick ? QFile::encodeName(quickState.path()) : QByteArray(VRELL_BENCH_MODEL_DIR));
    vrell::ParakeetTranscriber transcriber(vrell::ModelDirectories::parakeet(), false);
    vrell::bench::keepGeneratedModel(
        transcriber.modelPath(), !quick && QFileInfo(transcriber.modelPath()).size() > 0, [quick] {
            return quick ? vrell::testing::TinyModels::parakeet()
                         : vrell::testing::TinyModels::parakeet(vrell::bench::realParakeet());
        });
    vrell::runBlocking(transcriber.prepare({}));
    const std::vector<float> audio = speechLikeAudio(seconds);
    // One untimed run sets up the engine's buffers and its thread team.
    vrell::runBlocking(transcriber.transcribe(audio));
    const double quiet = medianSeconds(transcriber, audio, recognitions);
    hogs.start();
    const double loaded = medianSeconds(transcriber, audio, recognitions);
    const int team = vrell::EngineThreadPolicy::recognitionThreads(QFileInfo(transcriber.modelPath()).size(), seconds);
    std::printf("%.6f %.6f %d\n", quiet, loaded, team);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool child = argc > 1 && QString::fromLocal8Bit(argv[1]) == childOption;
    const bool quick = argc > 1 + int(child) && QString::fromLocal8Bit(argv[1 + int(child)]) == quickOption;
    const int first = 1 + int(child) + int(quick);
    const auto argument = [&](int index, double fallback) {
        return argc > first + index ? std::atof(argv[first + index]) : fallback;
    };
    const double seconds = argument(0, quick ? 1.0 : 6.0);
    const int recognitions = std::max(1, int(argument(1, quick ? 1 : 5)));
    const int cores = vrell::EngineThreadPolicy::machineThreads();
    const int hogs = int(argument(2, cores));
    const int rounds = std::max(1, int(argument(3, quick ? 1 : 3)));
    if (child)
        return measureOnePolicy(argc, argv, seconds, recognitions, hogs, quick);

    QCoreApplication application(argc, argv);
    struct Times {
        std::vector<double> quiet, loaded;
        int team = 0;
    };
    std::map<const Policy *, Times> times;
    for (int round = 0; round < rounds; ++round) {
        for (const Policy &policy : policies) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("GOMP_SPINCOUNT"), QString::fromLatin1(policy.spinCount));
            if (policy.waitPolicy)
                environment.insert(QStringLiteral("OMP_WAIT_POLICY"), QString::fromLatin1(policy.waitPolicy));
            else
                environment.remove(QStringLiteral("OMP_WAIT_POLICY"));
            QProcess run;
            run.setProcessEnvironment(environment);
            // An empty count makes the runtime say it ignores it.
            run.setStandardErrorFile(QProcess::nullDevice());
            QStringList arguments{childOption};
            if (quick)
                arguments.append(quickOption);
            arguments << QString::number(seconds) << QString::number(recognitions) << QString::number(hogs);
            run.start(QCoreApplication::applicationFilePath(), arguments);
            if (!run.waitForFinished(-1) || run.exitCode() != 0) {
                std::fprintf(stderr, "the run under %s failed\n", policy.name);
                return 2;
            }
            // The figures are the last line, after any word of a model generated.
            const QStringList lines = QString::fromUtf8(run.readAllStandardOutput()).trimmed().split(u'\n');
            const QStringList fields = lines.last().split(u' ');
            if (fields.size() != 3) {
                std::fprintf(stderr, "the run under %s printed no times\n", policy.name);
                return 2;
            }
            Times &policyTimes = times[&policy];
            policyTimes.quiet.push_back(fields[0].toDouble());
            policyTimes.loaded.push_back(fields[1].toDouble());
            policyTimes.team = fields[2].toInt();
            std::printf("round %d %-28s quiet %.3f s  loaded %.3f s\n", round + 1, policy.name, fields[0].toDouble(),
                        fields[1].toDouble());
            std::fflush(stdout);
        }
    }

    std::printf("\n%.0f s of audio, median of %d recognitions a run and of %d rounds, %d cores, %d busy processes\n",
                seconds, recognitions, rounds, cores, hogs);
    std::printf("%-28s %5s %9s %9s %11s %8s\n", "wait policy", "team", "quiet s", "loaded s", "fair share", "ratio");
    double applicationRatio = 0;
    for (const Policy &policy : policies) {
        const Times &policyTimes = times[&policy];
        const double quiet = median(policyTimes.quiet);
        const double loaded = median(policyTimes.loaded);
        const double fair = vrell::bench::fairShare(quiet, hogs, policyTimes.team, cores);
        std::printf("%-28s %5d %9.3f %9.3f %11.3f %8.2f\n", policy.name, policyTimes.team, quiet, loaded, fair,
                    loaded / fair);
        if (&policy == &policies[0])
            applicationRatio = loaded / fair;
    }
    std::printf("goal: the application's policy loaded at most 2x its fair share (%.2f)\n", applicationRatio);
    return applicationRatio <= 2 ? 0 : 1;
}
