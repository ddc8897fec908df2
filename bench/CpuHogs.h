#pragma once

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vrell::bench {

// Busy-looping child processes, one per core in the benchmarks, held at a
// pipe until the loaded half of a run begins. Fork them before any thread
// starts when the program can (the children only spin).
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
                // A benchmark that is killed takes its loops with it.
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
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
    // Stops the loops, for a quiet turn after a loaded one, until resume().
    void pause() const { signal(SIGSTOP); }
    void resume() const { signal(SIGCONT); }
    int count() const { return int(m_children.size()); }

private:
    void signal(int number) const
    {
        for (const pid_t child : m_children)
            ::kill(child, number);
    }

    std::vector<pid_t> m_children;
    int m_gate = -1;
};

// A fair scheduler gives each of the (hogs + team) runnable threads an equal
// slice, so a team's fair time on the loaded machine is its quiet time
// scaled by (hogs + team) / cores.
inline double fairShare(double quietSeconds, int hogs, int team, int cores)
{
    return quietSeconds * std::max(1.0, double(hogs + team) / cores);
}

} // namespace vrell::bench
