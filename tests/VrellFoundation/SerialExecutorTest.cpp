/*
 * Checks that jobs given to one executor run singly, in order and off the calling thread, and that
 * coroutines can leave the main thread and come back. Jobs and coroutines capture test locals by
 * reference, so each test waits, through a drain, a blocking run, the executor's destruction or
 * the event loop, before it reads what they wrote.
 */
#include "SerialExecutor.h"
#include "MainThread.h"
#include "RunBlocking.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <thread>

using namespace vrell;

TEST(SerialExecutor, RunsJobsOneAtATimeInOrderOnItsOwnThread)
{
    SerialExecutor executor(QStringLiteral("com.velmora.dictation.tests"));
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    for (int index = 0; index < 50; ++index) {
        // fetch_add returns the count before the addition, so a job that sees 1 has started while
        // another was still running.
        executor.post([&, index] {
            if (running.fetch_add(1) != 0)
                overlapped = true;
            order.push_back(index);
            EXPECT_TRUE(executor.isCurrentThread());
            running.fetch_sub(1);
        });
    }
    // The vector has no lock; waiting for the queue to empty makes it readable on this thread.
    executor.drain();
    ASSERT_EQ(order.size(), 50u);
    for (int index = 0; index < 50; ++index)
        EXPECT_EQ(order[size_t(index)], index);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(executor.isCurrentThread());
}

TEST(SerialExecutor, SubmitCarriesResultsAndErrorsToACoroutine)
{
    SerialExecutor executor(QStringLiteral("tests"));
    auto compute = [&]() -> QCoro::Task<int> {
        auto computing = executor.submit([] { return 6 * 7; });
        const int value = co_await computing;
        EXPECT_TRUE(MainThread::isCurrent()) << "the coroutine resumes on its own thread";
        co_return value;
    };
    EXPECT_EQ(runBlocking(compute()), 42);

    auto failing = [&]() -> QCoro::Task<void> {
        // The exception is thrown inside the job, comes out of co_await and leaves through
        // runBlocking with its type kept.
        auto throwing = executor.submit([] { throw std::runtime_error("disk full"); });
        co_await throwing;
    };
    EXPECT_THROW(runBlocking(failing()), std::runtime_error);
}

TEST(SerialExecutor, DestructionFinishesQueuedJobs)
{
    // Declared outside the inner scope so that it outlives the executor, whose destructor still
    // lets waiting jobs count here.
    std::atomic<int> finished = 0;
    {
        SerialExecutor executor(QStringLiteral("tests"));
        for (int index = 0; index < 20; ++index)
            executor.post([&] {
                // Slow jobs, so the executor goes while most still wait.
                QThread::usleep(200);
                ++finished;
            });
    }
    EXPECT_EQ(finished, 20);
}

TEST(MainThread, HopComesBackFromAnotherThread)
{
    QThread worker;
    worker.start();
    auto journey = [&]() -> QCoro::Task<std::pair<bool, bool>> {
        co_await QCoro::moveToThread(&worker);
        const bool awayFromMain = !MainThread::isCurrent();
        co_await MainThread::hop();
        co_return std::pair{awayFromMain, MainThread::isCurrent()};
    };
    const auto [wasAway, isBack] = runBlocking(journey());
    worker.quit();
    worker.wait();
    EXPECT_TRUE(wasAway);
    EXPECT_TRUE(isBack);

    bool posted = false;
    // Joined first, so the job is already queued when processEvents runs it on the main thread.
    std::thread([&] { MainThread::post([&] { posted = MainThread::isCurrent(); }); }).join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(posted);
}
