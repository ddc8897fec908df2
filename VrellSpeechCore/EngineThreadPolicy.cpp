#include "EngineThreadPolicy.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sched.h>
#include <set>
#include <thread>
#include <utility>

namespace vrell {
namespace {

// The speech engine library's thread team (OpenMP) spins at every barrier
// for about a millisecond by default before it sleeps: on a busy machine a
// waiting thread burns the time slice the thread it waits for needs, and
// even a short spin made recognitions several times slower than their
// share there. Without spinning a quiet machine keeps its speed
// (vrell-bench-engine-under-load compares the settings). The runtime,
// linked statically, reads its settings in a constructor of its own; this
// one runs before it. A setting the user made is kept.
// What the user set before this process changed it, if anything.
std::optional<std::string> &usersSpinCount()
{
    static std::optional<std::string> setting;
    return setting;
}

[[gnu::constructor(101)]] void stopOpenMpSpinning()
{
    if (const char *setting = std::getenv("GOMP_SPINCOUNT"))
        usersSpinCount() = setting;
    ::setenv("GOMP_SPINCOUNT", "0", 0);
}

// Model bytes times seconds of audio that keep one more thread of a
// recognition busy for longer than it waits at the barriers.
constexpr double workPerThread = 32.0 * 1024 * 1024;

// A number the kernel wrote into a file of `cpuFolder`, or -1.
int topologyValue(const std::string &cpuFolder, int cpu, const char *name)
{
    std::ifstream file(cpuFolder + "/cpu" + std::to_string(cpu) + "/topology/" + name);
    int value = -1;
    file >> value;
    return file ? value : -1;
}

} // namespace

int EngineThreadPolicy::physicalCores(const std::string &cpuFolder)
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return machineThreads();
    std::set<std::pair<int, int>> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        const int package = topologyValue(cpuFolder, cpu, "physical_package_id");
        const int core = topologyValue(cpuFolder, cpu, "core_id");
        if (package < 0 || core < 0)
            return machineThreads();
        cores.emplace(package, core);
    }
    return std::max(1, int(cores.size()));
}

int EngineThreadPolicy::machineThreads()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

int EngineThreadPolicy::recognitionThreads()
{
    return std::clamp(machineThreads() / 2, 1, 8);
}

int EngineThreadPolicy::recognitionThreads(std::int64_t modelBytes, double seconds)
{
    const double work = double(std::max<std::int64_t>(modelBytes, 0)) * std::max(seconds, 0.0);
    return int(std::clamp(work / workPerThread, 1.0, double(recognitionThreads())));
}

int EngineThreadPolicy::voiceActivityThreads()
{
    return 1;
}

int EngineThreadPolicy::languageModelThreads()
{
    return std::clamp(machineThreads() - recognitionThreads() - voiceActivityThreads(), 1, 8);
}

int EngineThreadPolicy::meetingThreads()
{
    return recognitionThreads() + voiceActivityThreads();
}

int EngineThreadPolicy::summaryThreads(int reservedThreads, std::optional<double> idleProcessors)
{
    const int cores = physicalCores();
    int threads = cores - std::max(reservedThreads, 0);
    if (idleProcessors)
        threads = std::min(threads, int(*idleProcessors + 0.5));
    return std::clamp(threads, std::min(summaryFloor(), cores), cores);
}

int EngineThreadPolicy::summaryReplyThreads(std::optional<double> idleProcessors)
{
    const int share = languageModelThreads();
    if (!idleProcessors)
        return share;
    if (!summarySpins(idleProcessors))
        return 1;
    return std::clamp(int(*idleProcessors), 1, share);
}

bool EngineThreadPolicy::summarySpins(std::optional<double> idleProcessors)
{
    return usersSpinCount() || !idleProcessors || *idleProcessors >= spinningIdleProcessors;
}

int EngineThreadPolicy::summaryFloor()
{
    return languageModelThreads();
}

std::string EngineThreadPolicy::languageModelSpinCount()
{
    return usersSpinCount().value_or("10000");
}

int EngineThreadPolicy::diarizerThreads()
{
    return std::min(2, recognitionThreads());
}

} // namespace vrell
