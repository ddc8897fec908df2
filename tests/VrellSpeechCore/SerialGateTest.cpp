/*
 * Pins down two ways of serialising coroutine work. InferenceSerialGate is a queue: operations run
 * one at a time in arrival order, and an error or a cancellation lets the next one through.
 * AsyncSerialGate shares instead: a call that overlaps a run gets that run's outcome and its own
 * operation is dropped. The tests hold an operation open with an event, make further calls, then
 * set the event and read from a log or counters what ran.
 */
#include "AsyncEvent.h"
#include "AsyncSerialGate.h"
#include "InferenceSerialGate.h"
#include "RunBlocking.h"
#include "WaitForEvent.h"

#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace vrell;

namespace {

// An operation that logs its start and end and, when given a latch, holds
// the gate until the test opens it.
auto loggedOperation(QStringList &log, QString name, std::optional<AsyncEvent> latch = std::nullopt)
{
    // The log is captured by reference and must outlive the task, while the latch is a copy that
    // the test's own event still opens. Captures live in the lambda object, not in the coroutine
    // frame, so the gate has to keep the operation alive while it is suspended.
    return [&log, name, latch]() -> QCoro::Task<void> {
        log.append(name + " start");
        if (latch)
            co_await latch->future();
        log.append(name + " end");
    };
}

} // namespace

TEST(InferenceSerialGate, ServesCallersOneAtATimeInArrivalOrder)
{
    InferenceSerialGate gate;
    QStringList log;
    const AsyncEvent releaseA;
    const AsyncEvent releaseB;
    auto a = gate.run(loggedOperation(log, "A", releaseA));
    auto b = gate.run(loggedOperation(log, "B", releaseB));
    auto c = gate.run(loggedOperation(log, "C"));
    // A has started before anything is waited on, so the calls themselves claim the turns.
    EXPECT_EQ(log, QStringList{"A start"});

    releaseA.set();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return log.contains("B start"); }));
    // D arrives while B runs and C still waits, so it must line up behind C and not take the next
    // free turn.
    auto d = gate.run(loggedOperation(log, "D"));
    releaseB.set();
    // Waiting for the last arrival first shows that the order comes from the gate and not from the
    // order of these waits.
    runBlocking(d);
    runBlocking(a);
    runBlocking(b);
    runBlocking(c);
    EXPECT_EQ(log, (QStringList{"A start", "A end", "B start", "B end", "C start", "C end", "D start", "D end"}));
}

TEST(InferenceSerialGate, GivesResultsAndReleasesAfterAnError)
{
    InferenceSerialGate gate;
    const AsyncEvent release;
    auto failing = gate.run([release]() -> QCoro::Task<int> {
        co_await release.future();
        throw std::runtime_error("decoder failed");
    });
    // Queued before the failure happens, so the error has to hand the turn to a caller already
    // waiting.
    auto next = gate.run([]() -> QCoro::Task<int> { co_return 7; });
    release.set();
    EXPECT_THROW(runBlocking(failing), std::runtime_error);
    EXPECT_EQ(runBlocking(next), 7);
    EXPECT_EQ(runBlocking(gate.run([]() -> QCoro::Task<QString> { co_return QStringLiteral("free again"); })),
              "free again");
}

TEST(InferenceSerialGate, ACancelledWaiterPassesItsTurnWithoutRunning)
{
    InferenceSerialGate gate;
    QStringList log;
    const AsyncEvent releaseA;
    CancellationToken bToken;
    auto a = gate.run(loggedOperation(log, "A", releaseA));
    auto b = gate.run(loggedOperation(log, "B"), bToken);
    auto c = gate.run(loggedOperation(log, "C"));
    // A still holds the gate here. When it ends, B's turn comes up, throws CancelledError without
    // logging anything, and C follows.
    bToken.cancel();
    EXPECT_EQ(log, QStringList{"A start"}) << "a cancelled waiter stays queued until its turn";
    releaseA.set();
    runBlocking(a);
    EXPECT_THROW(runBlocking(b), CancelledError);
    runBlocking(c);
    EXPECT_EQ(log, (QStringList{"A start", "A end", "C start", "C end"}));
}

TEST(AsyncSerialGate, OverlappingCallersShareOneRun)
{
    AsyncSerialGate gate;
    int firstRuns = 0;
    int secondRuns = 0;
    const AsyncEvent release;
    auto first = gate.run([&, release]() -> QCoro::Task<void> {
        ++firstRuns;
        co_await release.future();
    });
    auto second = gate.run([&]() -> QCoro::Task<void> {
        ++secondRuns;
        co_return;
    });
    // Set only after both calls, otherwise the first run could end early and the second call would
    // start its own.
    release.set();
    runBlocking(first);
    runBlocking(second);
    EXPECT_EQ(firstRuns, 1);
    EXPECT_EQ(secondRuns, 0);
}

TEST(AsyncSerialGate, AFailureReachesEveryCallerOfThatRunAndIsNotRemembered)
{
    AsyncSerialGate gate;
    const AsyncEvent release;
    auto first = gate.run([release]() -> QCoro::Task<void> {
        co_await release.future();
        throw std::runtime_error("download failed");
    });
    auto second = gate.run([]() -> QCoro::Task<void> { co_return; });
    release.set();
    // The second caller's own operation would succeed, so an error from its task can only be the
    // first run's.
    for (auto *task : {&first, &second}) {
        try {
            runBlocking(*task);
            ADD_FAILURE() << "the shared failure was not passed on";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "download failed");
        }
    }

    // The failed run is over, so a new call must run its own operation and not get the old error
    // again.
    bool ranAgain = false;
    runBlocking(gate.run([&]() -> QCoro::Task<void> {
        ranAgain = true;
        co_return;
    }));
    EXPECT_TRUE(ranAgain);
}
