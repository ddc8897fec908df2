/*
 * Checks cooperative cancellation: a token that runs callbacks, and coroutine waits that end with
 * CancelledError once their token is cancelled. runBlocking drives each wait to its end while zero
 * or more timers fire, so a test can cancel or finish the work in the middle of a wait.
 */
#include "CancellableWait.h"
#include "CancellationToken.h"
#include "RunBlocking.h"

#include <QElapsedTimer>
#include <QPromise>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace vrell;
using namespace std::chrono_literals;

TEST(CancellationToken, RunsEachCallbackOnceAndOnlyWhileRegistered)
{
    CancellationToken token;
    int kept = 0;
    int dropped = 0;
    auto keptRegistration = token.onCancel([&] { ++kept; });
    {
        // The registration object keeps the callback alive; leaving this scope destroys it, so the
        // later cancel() must not run the callback.
        auto droppedRegistration = token.onCancel([&] { ++dropped; });
    }
    EXPECT_FALSE(token.isCancelled());
    token.cancel();
    // The second cancel() must change nothing: kept stays at 1.
    token.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);
    EXPECT_THROW(token.throwIfCancelled(), CancelledError);

    int late = 0;
    auto lateRegistration = token.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1) << "a callback registered after cancellation runs at once";
}

TEST(CancellationToken, CopiesShareOneState)
{
    CancellationToken original;
    const CancellationToken copy = original;
    copy.cancel();
    EXPECT_TRUE(original.isCancelled());
    // A default-made token has its own state, so cancelling another one does not reach it.
    EXPECT_FALSE(CancellationToken().isCancelled());
}

TEST(CancellableWait, SleepEndsEarlyWhenCancelled)
{
    CancellationToken token;
    QTimer::singleShot(20ms, [token] { token.cancel(); });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_THROW(runBlocking(sleepFor(10s, token)), CancelledError);
    // The limit lies far from both the 20 ms cancel and the 10 s sleep, so a slow machine does not
    // fail the test.
    EXPECT_LT(elapsed.elapsed(), 5000);
}

TEST(CancellableWait, SleepCompletesWithoutCancellation)
{
    EXPECT_NO_THROW(runBlocking(sleepFor(5ms, CancellationToken())));
}

TEST(CancellableWait, FutureWaitGivesResultOrCancelsWithoutStoppingTheWork)
{
    QPromise<int> promise;
    promise.start();
    QTimer::singleShot(5ms, [&] {
        promise.addResult(42);
        promise.finish();
    });
    EXPECT_EQ(runBlocking(awaitFuture(promise.future(), CancellationToken())), 42);

    // This promise is left unfinished during the wait, so only the token can end it.
    QPromise<int> slow;
    slow.start();
    CancellationToken token;
    QTimer::singleShot(5ms, [token] { token.cancel(); });
    EXPECT_THROW(runBlocking(awaitFuture(slow.future(), token)), CancelledError);
    EXPECT_FALSE(slow.future().isCanceled()) << "the shared work is not cancelled by one waiter";
    slow.addResult(1);
    slow.finish();
}

TEST(CancellableWait, FutureWaitPassesTheWorksErrorOn)
{
    QPromise<int> promise;
    promise.start();
    // The exception travels through the future and must reach the waiter with its own type.
    promise.setException(std::make_exception_ptr(std::runtime_error("engine failed")));
    promise.finish();
    EXPECT_THROW(runBlocking(awaitFuture(promise.future(), CancellationToken())), std::runtime_error);
}
