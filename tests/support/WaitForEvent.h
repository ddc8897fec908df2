#pragma once

#include "WaitScale.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <limits>

namespace vrell::testing {

// Processes events until `condition` holds, with no budget of its own: how
// long a busy machine makes real work (a recognition, a peer check, a
// language-model reply) take is not a fault. CTest's time-out ends a test
// that never gets there.
template <typename Condition> bool waitForEvent(Condition condition)
{
    return QTest::qWaitFor(condition, std::numeric_limits<int>::max());
}

// As waitForEvent(), but each event is handled as it comes, as in the
// application's own loop (QTest's wait sleeps 10 ms between its rounds, which
// adds to every turn the application takes in answer), and the condition is
// looked at again at least every few milliseconds for what other threads
// change without an event. For timing what the application does meanwhile.
template <typename Condition> bool waitForEventPromptly(Condition condition)
{
    QTimer lookAgain;
    lookAgain.start(2);
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Processes events until `condition` holds or its bound has passed: `quiet`
// milliseconds (QTest's own default unless given), what a quiet release
// build needs, scaled by waitScale(). For a wait whose bound the test keeps:
// one that shows something does not happen within it, or one whose failing
// test has more to tell than CTest's time-out would.
template <typename Condition> bool waitWithin(Condition condition, int quiet = 5000)
{
    return QTest::qWaitFor(condition, scaledMilliseconds(quiet));
}

} // namespace vrell::testing
