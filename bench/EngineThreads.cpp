// Runs 30 dictation-length recognitions in a row through ParakeetTranscriber
// on a generated tiny model, while the application's other work keeps a few
// of Qt's pool threads alive, and prints the first, median and last
// recognition time (after one untimed warm-up) and the process's thread
// count before and after. The engine library parallelises with
// OpenMP, which keeps a team of threads for each thread that calls it: once
// teams outnumber the cores they sleep instead of spinning and every
// recognition slows down. Goal: the last time within 1.2 times the first,
// and the thread count flat.
// Usage: vrell-bench-engine-threads [model.bin] [recognitions]
// Without a model (or with "") it generates a tiny one.

#include "BenchSpeechModels.h"
#include "ParakeetTranscriber.h"
#include "RunBlocking.h"
#include "TinyModels.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <latch>
#include <thread>
#include <vector>

namespace {

constexpr double dictationSeconds = 6.0;
constexpr int sampleRate = 16000;

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<float> speechLikeAudio()
{
    std::vector<float> samples(size_t(dictationSeconds * sampleRate));
    for (size_t index = 0; index < samples.size(); ++index) {
        const double time = double(index) / sampleRate;
        samples[index] = float(0.3 * std::sin(2 * M_PI * 220 * time) * (0.5 + 0.5 * std::sin(2 * M_PI * 3 * time)));
    }
    return samples;
}

// Stands in for the rest of the application, whose work on Qt's pool
// (history, diagnostics, file checks) keeps several pool threads alive: an
// idle pool thread waits in line, and each new job goes to the first in line.
void keepSeveralPoolThreadsAlive()
{
    constexpr int jobs = 6;
    // Not waitForDone(), which would end the pool's threads.
    std::latch finished(jobs);
    for (int job = 0; job < jobs; ++job)
        QThreadPool::globalInstance()->start([&finished] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished.count_down();
        });
    finished.wait();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir work;
    const QString cache = work.filePath(QStringLiteral("parakeet"));
    const int recognitions = argc > 2 ? std::max(3, atoi(argv[2])) : 30;
    auto transcriber = std::make_shared<vrell::ParakeetTranscriber>(cache, false);
    QDir().mkpath(cache);
    if (argc > 1 && argv[1][0] != '\0') {
        if (!vrell::bench::keepModelFile(QString::fromLocal8Bit(argv[1]), transcriber->modelPath())) {
            std::fprintf(stderr, "cannot use the model %s\n", argv[1]);
            return 1;
        }
    } else {
        vrell::testing::TinyModels::place(transcriber->modelPath(), vrell::testing::TinyModels::parakeet());
    }
    vrell::runBlocking(transcriber->prepare({}));

    const std::vector<float> audio = speechLikeAudio();
    keepSeveralPoolThreadsAlive();
    // One untimed run: the engine's first recognition sets up its buffers
    // and its thread team.
    vrell::runBlocking(transcriber->transcribe(audio));
    const int threadsBefore = threadCount();
    std::vector<double> times;
    for (int run = 0; run < recognitions; ++run) {
        QElapsedTimer timer;
        timer.start();
        vrell::runBlocking(transcriber->transcribe(audio));
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const int threadsAfter = threadCount();
    std::printf("recognitions  %d of %.0f s of audio\n", recognitions, dictationSeconds);
    std::printf("first         %.2f ms\n", times.front());
    std::printf("median        %.2f ms\n", median(times));
    std::printf("last          %.2f ms\n", times.back());
    std::printf("last / first  %.2f (goal: at most 1.2)\n", times.back() / times.front());
    std::printf("threads       %d before, %d after (goal: flat)\n", threadsBefore, threadsAfter);
    return 0;
}
