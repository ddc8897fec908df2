#include "RunBlocking.h"
#include "ScopedEnvironment.h"
#include "ThreadSanitizer.h"
#include "WorkerThread.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace vrell;

namespace {

// A plain counter written by the calling thread and by work on Qt's pool
// with nothing ordering the two. Each waits for the other on relaxed flags,
// which order nothing for the sanitizer: the work's write is never finished
// and handed back before the caller's, whatever the pool's timing.
int racingCounts(int &counter)
{
    std::atomic<bool> workWrote = false;
    std::atomic<bool> callerWrote = false;
    QCoro::Task<int> counting = runOnWorker([&] {
        ++counter;
        workWrote.store(true, std::memory_order_relaxed);
        while (!callerWrote.load(std::memory_order_relaxed))
            std::this_thread::yield();
        return 0;
    });
    while (!workWrote.load(std::memory_order_relaxed))
        std::this_thread::yield();
    ++counter;
    callerWrote.store(true, std::memory_order_relaxed);
    return runBlocking(std::move(counting)) + counter;
}

// ThreadSanitizer reports a race only where it still recalls the earlier
// access, which a busy machine's delay between the two writes can cost it:
// the race runs again, on a counter of its own each time, until a report
// ends the process. Where something hides the race, every round runs and
// this returns.
void racingUntilReported()
{
    std::vector<int> counters(1000, 0);
    for (int &counter : counters)
        racingCounts(counter);
}

} // namespace

// The thread-sanitizer step still sees a race inside work handed to Qt's
// pool: the marks around the hand-off and the suppressions leave the work's
// own accesses in view. (tests/VrellSpeechCore/CMakeLists.txt also runs it
// with a suppression that hides the race, where it has to fail.)
TEST(ThreadSanitizerProbe, ReportsARaceInWorkRunOnQtsPool)
{
    if (!ThreadSanitizer::isActive)
        GTEST_SKIP() << "only a ThreadSanitizer build can see races";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The report ends the child process, with the step's suppressions.
    vrell::testing::ScopedEnvironment environment;
    environment.set("TSAN_OPTIONS", qgetenv("TSAN_OPTIONS") + ":halt_on_error=1");
    EXPECT_DEATH(racingUntilReported(), "ThreadSanitizer: data race");
}
