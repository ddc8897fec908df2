#pragma once

#include <QElapsedTimer>
#include <QTest>
#include <chrono>

namespace vrell::testing {

// Spins the event loop until `condition` holds or the time is up.
// Left only for the App tests until they move to QTest::qWaitFor, which every
// other test calls directly.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit.count())
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace vrell::testing
