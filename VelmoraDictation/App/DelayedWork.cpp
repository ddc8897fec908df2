/*
 * Waits on the sleeper in a coroutine and then runs the work unless its token was cancelled, which
 * a newer start, cancel and the destructor each do.
 */
#include "DelayedWork.h"

#include "App/Sleeper.h"

namespace vrell {

DelayedWork::DelayedWork(Sleeper &sleeper)
    : m_sleeper(sleeper)
{
}

DelayedWork::~DelayedWork()
{
    cancel();
}

void DelayedWork::start(std::chrono::milliseconds delay, std::function<void()> work)
{
    cancel();
    CancellationToken token;
    m_token = token;
    run(m_sleeper, delay, token, std::move(work));
}

void DelayedWork::cancel()
{
    if (m_token)
        m_token->cancel();
    m_token.reset();
}

QCoro::Task<void> DelayedWork::run(Sleeper &sleeper, std::chrono::milliseconds delay, CancellationToken token,
                                   std::function<void()> work)
{
    try {
        auto wait = sleeper.sleep(delay, token);
        co_await wait;
    } catch (...) {
        co_return;
    }
    // The wait may have ended normally just before the cancellation, so the token is tested once
    // more.
    if (!token.isCancelled())
        work();
}

} // namespace vrell
