#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vrell {

// How many of the processors this process may run on are idle now, from the
// kernel's per-processor time counters (the text of /proc/stat) read twice a
// short while apart. Busy processors outside the process's affinity take
// nothing from it and are not counted; time the hypervisor stole counts as
// busy.
class IdleProcessors {
public:
    // The text of /proc/stat, empty when it cannot be read.
    using Reader = std::function<std::string()>;
    using Waiter = std::function<void(std::chrono::milliseconds)>;

    static constexpr std::chrono::milliseconds standardWindow{200};

    // `allowed` lists the processor numbers the process may run on.
    IdleProcessors(Reader reader, Waiter wait, std::vector<int> allowed);
    // /proc/stat, a sleep, and the process's affinity.
    IdleProcessors();

    // The idle processors over `window`, each counted by the share of it
    // that it was idle; none when the counters cannot be read or did not
    // move.
    std::optional<double> measure(std::chrono::milliseconds window = standardWindow) const;

    // The idle processors among `allowed` between two readings.
    static std::optional<double> between(const std::string &earlier, const std::string &later,
                                         const std::vector<int> &allowed);
    // The processor numbers this process may run on.
    static std::vector<int> allowedProcessors();

private:
    Reader m_reader;
    Waiter m_wait;
    std::vector<int> m_allowed;
};

} // namespace vrell
