/*
 * Estimates how many processors' worth of time is free by parsing two readings of the kernel's
 * counters and adding up the idle share of each allowed processor. measure takes the readings and
 * waits between them, blocking its caller for the window; between does the arithmetic on plain
 * text. The reader and the waiter are passed in, so the class itself depends on neither a real
 * clock nor a real file.
 */
#include "IdleProcessors.h"

#include <fstream>
#include <map>
#include <sched.h>
#include <sstream>
#include <thread>

namespace vrell {
namespace {

// Running counters whose absolute values mean little; only differences between two readings are
// used. `idle` is part of `total`.
struct ProcessorTimes {
    unsigned long long idle = 0;
    unsigned long long total = 0;
};

// Each "cpuN" line: user, nice, system, idle, iowait, irq, softirq, steal,
// then the guest times, which user and nice already hold.
std::map<int, ProcessorTimes> processorTimes(const std::string &text)
{
    std::map<int, ProcessorTimes> times;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The digit test skips the "cpu " line, which sums all processors and would count them
        // twice.
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        std::istringstream fields(line.substr(3));
        int processor = -1;
        fields >> processor;
        unsigned long long value = 0;
        ProcessorTimes entry;
        int read = 0;
        // Stops after eight fields to leave out the guest times. "cpu0 10 0 5 80 5 0 0 0" gives a
        // total of 100 and, with iowait, 85 idle.
        for (; read < 8 && fields >> value; ++read) {
            entry.total += value;
            if (read == 3 || read == 4)
                entry.idle += value;
        }
        // Up to idle at least, and nothing that is not a number.
        if (read >= 4 && (fields || fields.eof()))
            times[processor] = entry;
    }
    return times;
}

std::string readProcStat()
{
    std::ifstream file("/proc/stat");
    std::ostringstream text;
    // If the file cannot be opened, nothing is inserted and the text stays empty, which ends as no
    // result in between().
    text << file.rdbuf();
    return text.str();
}

} // namespace

IdleProcessors::IdleProcessors(Reader reader, Waiter wait, std::vector<int> allowed)
    : m_reader(std::move(reader))
    , m_wait(std::move(wait))
    , m_allowed(std::move(allowed))
{
}

// The affinity is read once, here; a later change is not noticed.
IdleProcessors::IdleProcessors()
    : IdleProcessors(
        readProcStat, [](std::chrono::milliseconds window) { std::this_thread::sleep_for(window); },
        allowedProcessors())
{
}

std::optional<double> IdleProcessors::measure(std::chrono::milliseconds window) const
{
    const std::string earlier = m_reader();
    m_wait(window);
    return between(earlier, m_reader(), m_allowed);
}

std::optional<double> IdleProcessors::between(const std::string &earlier, const std::string &later,
                                              const std::vector<int> &allowed)
{
    const std::map<int, ProcessorTimes> before = processorTimes(earlier);
    const std::map<int, ProcessorTimes> after = processorTimes(later);
    double idle = 0;
    bool moved = false;
    for (const int processor : allowed) {
        const auto first = before.find(processor);
        const auto second = after.find(processor);
        if (first == before.end() || second == after.end())
            continue;
        // A processor that went offline and back starts its counters again.
        if (second->second.total <= first->second.total || second->second.idle < first->second.idle)
            continue;
        // Tells "all busy", a valid 0, from "nothing could be measured".
        moved = true;
        // Both differences are valid here: the test above ruled out a zero divisor and unsigned
        // wrap-around. Shares of 15/20 and 5/20 add up to 1.0 idle processor.
        idle += double(second->second.idle - first->second.idle) / double(second->second.total - first->second.total);
    }
    if (!moved)
        return std::nullopt;
    return idle;
}

std::vector<int> IdleProcessors::allowedProcessors()
{
    std::vector<int> processors;
    cpu_set_t set;
    // On failure the list stays empty, so measure() gives no result.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return processors;
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
        if (CPU_ISSET(processor, &set))
            processors.push_back(processor);
    }
    return processors;
}

} // namespace vrell
