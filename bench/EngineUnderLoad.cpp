// Recognition of a fixed clip through ParakeetTranscriber on a model of the
// real model's dimensions (random weights, generated once into the build
// tree), first on a quiet machine, then while one busy-looping process per
// core competes for the CPU. Prints both median times, the engine's fair
// share of the loaded machine and how far the loaded time is from it.
// A fair scheduler gives each of the (hogs + engine threads) runnable
// threads an equal slice, so the fair loaded time is the quiet time scaled
// by (hogs + engine threads) / cores. Goal: loaded at most 2x that.
// Usage: vrell-bench-engine-under-load [seconds of audio] [recognitions] [hogs]

#include "EngineThreadPolicy.h"
#include "ModelDirectories.h"
#include "ModelRepositories.h"
#include "ParakeetTranscriber.h"
#include "RealModelShapes.h"
#include "RunBlocking.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int sampleRate = 16000;

std::vector<float> speechLikeAudio(double seconds)
{
    std::vector<float> samples(size_t(seconds * sampleRate));
    for (size_t index = 0; index < samples.size(); ++index) {
        const double time = double(index) / sampleRate;
        samples[index] = float(0.3 * std::sin(2 * M_PI * 220 * time) * (0.5 + 0.5 * std::sin(2 * M_PI * 3 * time)));
    }
    return samples;
}

// Busy-looping child processes, forked before any thread starts and held
// at a pipe until the loaded half of the run begins.
class CpuHogs {
public:
    explicit CpuHogs(int count)
    {
        int gate[2];
        if (::pipe(gate) != 0)
            std::abort();
        for (int index = 0; index < count; ++index) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(gate[1]);
                char go;
                if (::read(gate[0], &go, 1) == 1) {
                    std::atomic<unsigned long> spin = 0;
                    for (;;)
                        spin.fetch_add(1, std::memory_order_relaxed);
                }
                ::_exit(0);
            }
            m_children.push_back(child);
        }
        ::close(gate[0]);
        m_gate = gate[1];
    }
    ~CpuHogs()
    {
        for (const pid_t child : m_children) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        ::close(m_gate);
    }
    CpuHogs(const CpuHogs &) = delete;
    CpuHogs &operator=(const CpuHogs &) = delete;

    void start() const
    {
        const std::vector<char> go(m_children.size(), 'g');
        if (::write(m_gate, go.data(), go.size()) != ssize_t(go.size()))
            std::abort();
    }
    int count() const { return int(m_children.size()); }

private:
    std::vector<pid_t> m_children;
    int m_gate = -1;
};

double medianSeconds(vrell::ParakeetTranscriber &transcriber, const std::vector<float> &audio, int recognitions)
{
    std::vector<double> times;
    for (int run = 0; run < recognitions; ++run) {
        QElapsedTimer timer;
        timer.start();
        vrell::runBlocking(transcriber.transcribe(audio));
        times.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 6.0;
    const int recognitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int cores = vrell::EngineThreadPolicy::machineThreads();
    const CpuHogs hogs(argc > 3 ? std::atoi(argv[3]) : cores);

    QCoreApplication application(argc, argv);
    // The model lives in the build tree, never in the repository.
    qputenv("VELMORA_DICTATION_STATE_DIR", VRELL_BENCH_MODEL_DIR);
    vrell::ParakeetTranscriber transcriber(vrell::ModelDirectories::parakeet(), false);
    if (QFileInfo(transcriber.modelPath()).size() == 0) {
        std::printf("generating %s\n", qPrintable(transcriber.modelPath()));
        vrell::testing::TinyModels::write(transcriber.modelPath(),
                                          vrell::testing::TinyModels::parakeet(vrell::bench::realParakeet()));
    }
    vrell::runBlocking(transcriber.prepare({}));
    const std::vector<float> audio = speechLikeAudio(seconds);
    // One untimed run sets up the engine's buffers and its thread team.
    vrell::runBlocking(transcriber.transcribe(audio));

    const int engineThreads = vrell::EngineThreadPolicy::recognitionThreads();
    const double quiet = medianSeconds(transcriber, audio, recognitions);
    hogs.start();
    const double loaded = medianSeconds(transcriber, audio, recognitions);
    const double fairShare = quiet * std::max(1.0, double(hogs.count() + engineThreads) / cores);
    const double ratio = loaded / fairShare;
    std::printf("%.0f s of audio, median of %d recognitions, %d engine threads, %d cores, %d busy processes\n", seconds,
                recognitions, engineThreads, cores, hogs.count());
    std::printf("quiet       %.3f s\n", quiet);
    std::printf("loaded      %.3f s (%.1fx quiet)\n", loaded, loaded / quiet);
    std::printf("fair share  %.3f s\n", fairShare);
    std::printf("loaded / fair share  %.2f (goal: at most 2)\n", ratio);
    return ratio <= 2 ? 0 : 1;
}
