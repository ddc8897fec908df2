#pragma once

#include "CancellationToken.h"

#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vrell {

class Sleeper;

// Runs one piece of main-thread work once its delay on the sleeper has
// passed, unless it was cancelled, replaced or its owner destroyed first.
class DelayedWork {
public:
    explicit DelayedWork(Sleeper &sleeper);
    ~DelayedWork();
    DelayedWork(const DelayedWork &) = delete;
    DelayedWork &operator=(const DelayedWork &) = delete;

    // Replaces work still waiting.
    void start(std::chrono::milliseconds delay, std::function<void()> work);
    void cancel();

private:
    static QCoro::Task<void> run(Sleeper &sleeper, std::chrono::milliseconds delay, CancellationToken token,
                                 std::function<void()> work);

    Sleeper &m_sleeper;
    std::optional<CancellationToken> m_token;
};

} // namespace vrell
