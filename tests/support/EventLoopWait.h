#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <chrono>
#include <functional>

namespace vrell::testing {

// Runs the event loop until `condition` holds or `timeout` passes; says
// whether it held.
// Left only for the App tests until they move to QTest::qWaitFor, which every
// other test calls directly.
inline bool processEventsUntil(const std::function<bool()> &condition,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace vrell::testing
