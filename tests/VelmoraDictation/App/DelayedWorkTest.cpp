/*
 * Checks that delayed work runs once after its delay and is dropped when cancelled, replaced or
 * destroyed. A manual sleeper stands in for the clock: fire() ends the waits of one length and
 * returns how many there were.
 */
#include "App/DelayedWork.h"
#include "FakeDictationServices.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using namespace std::chrono_literals;

// Runs several rounds, because handling one event can post another.
void settle()
{
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
}

TEST(DelayedWork, RunsOnceItsDelayHasPassed)
{
    ManualSleeper sleeper;
    DelayedWork work(sleeper);
    int runs = 0;
    work.start(5s, [&runs] { ++runs; });
    EXPECT_EQ(sleeper.pending(5s), 1);
    settle();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(sleeper.fire(5s), 1);
    settle();
    EXPECT_EQ(runs, 1);
}

TEST(DelayedWork, CancellingOrReplacingDropsTheWaitingWork)
{
    ManualSleeper sleeper;
    DelayedWork work(sleeper);
    QStringList ran;
    work.start(1500ms, [&ran] { ran.append(QStringLiteral("first")); });
    work.cancel();
    EXPECT_EQ(sleeper.pending(1500ms), 0);

    work.start(1500ms, [&ran] { ran.append(QStringLiteral("second")); });
    work.start(1500ms, [&ran] { ran.append(QStringLiteral("third")); });
    // Three starts leave one wait: the first was cancelled, the second replaced.
    EXPECT_EQ(sleeper.fire(1500ms), 1);
    settle();
    EXPECT_EQ(ran, QStringList{QStringLiteral("third")});
}

TEST(DelayedWork, DestroyingItDropsTheWaitingWork)
{
    ManualSleeper sleeper;
    int runs = 0;
    {
        DelayedWork work(sleeper);
        work.start(5s, [&runs] { ++runs; });
    }
    // Zero waits are left, so the destructor has withdrawn its own.
    EXPECT_EQ(sleeper.fire(5s), 0);
    settle();
    EXPECT_EQ(runs, 0);
}

} // namespace
} // namespace vrell::testing
