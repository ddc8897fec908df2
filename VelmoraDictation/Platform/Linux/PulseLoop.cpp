/*
 * Runs a libpulse main loop whose thread holds the lock except inside its own poll function. There
 * the caught-up handlers run, then the lock is released for the pace's sleep and the wait for
 * descriptors, and retaken before libpulse handles what arrived.
 */
#include "PulseLoop.h"

#include <algorithm>
#include <poll.h>

namespace vrell {

PulseLoop::PulseLoop(std::chrono::milliseconds pace)
    : m_pace(pace)
    , m_loop(pa_mainloop_new())
{
    pa_mainloop_set_poll_func(m_loop, &PulseLoop::poll, this);
}

PulseLoop::~PulseLoop()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard guard(m_lock);
            pa_mainloop_quit(m_loop, 0);
            hurry();
        }
        m_thread.join();
    }
    pa_mainloop_free(m_loop);
}

void PulseLoop::start()
{
    m_thread = std::thread([this] { run(); });
}

void PulseLoop::wait()
{
    // Adopts the mutex the caller holds, and lets go of it still locked.
    std::unique_lock held(m_lock, std::adopt_lock);
    m_signalled.wait(held);
    held.release();
}

void PulseLoop::hurry()
{
    {
        std::lock_guard guard(m_paceLock);
        // Stays set, so a hurry just before the sleep still cuts it.
        m_hurried = true;
    }
    m_paceCut.notify_all();
    pa_mainloop_wakeup(m_loop);
}

PulseLoop::CaughtUpHandlers::iterator PulseLoop::whenCaughtUp(std::function<void()> handler)
{
    return m_caughtUp.insert(m_caughtUp.end(), {std::move(handler)});
}

void PulseLoop::drop(CaughtUpHandlers::iterator handler)
{
    // Erasing now would break the walk in caughtUp().
    if (m_runningCaughtUp)
        handler->dropped = true;
    else
        m_caughtUp.erase(handler);
}

void PulseLoop::caughtUp()
{
    m_runningCaughtUp = true;
    for (const auto &handler : m_caughtUp)
        if (!handler.dropped)
            handler.run();
    m_runningCaughtUp = false;
    std::erase_if(m_caughtUp, [](const auto &handler) { return handler.dropped; });
}

void PulseLoop::run()
{
    std::lock_guard guard(m_lock);
    int status = 0;
    pa_mainloop_run(m_loop, &status);
}

// Runs with the lock held and gives it up while it sleeps.
int PulseLoop::poll(struct pollfd *descriptors, unsigned long count, int timeout, void *data)
{
    auto *self = static_cast<PulseLoop *>(data);
    self->caughtUp();
    self->m_lock.unlock();
    if (self->m_pace.count() > 0) {
        const auto start = std::chrono::steady_clock::now();
        if (self->m_nextLook > start) {
            std::unique_lock held(self->m_paceLock);
            self->m_paceCut.wait_until(held, self->m_nextLook, [self] { return self->m_hurried; });
            self->m_hurried = false;
            const auto waited = std::chrono::steady_clock::now() - start;
            // A timeout of 100 ms after 30.2 ms of sleep becomes 69; 0 and the endless -1 stay as
            // they are.
            if (timeout > 0)
                timeout = std::max(0, timeout - int(std::chrono::ceil<std::chrono::milliseconds>(waited).count()));
        }
    }
    const int ready = ::poll(descriptors, nfds_t(count), timeout);
    self->m_nextLook = std::chrono::steady_clock::now() + self->m_pace;
    self->m_lock.lock();
    return ready;
}

} // namespace vrell
