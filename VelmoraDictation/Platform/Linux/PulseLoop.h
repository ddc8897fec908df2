#pragma once

#include <pulse/mainloop.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace vrell {

// A libpulse main loop on a thread of its own, locked like libpulse's
// threaded loop: callbacks run on its thread with the lock held; any other
// thread takes the lock before touching what the loop serves. With a pace,
// the loop looks for news at most once per pace: a low-latency player hands
// its audio over in hundreds of small pieces a second, and waking for each
// costs several times what reading them together does, and what one look
// brought can go on together once the loop has caught up with it.
class PulseLoop {
public:
    struct CaughtUpHandler {
        std::function<void()> run;
        bool dropped = false;
    };
    using CaughtUpHandlers = std::list<CaughtUpHandler>;

    explicit PulseLoop(std::chrono::milliseconds pace = std::chrono::milliseconds(0));
    // Stops the thread; callers hold no lock then.
    ~PulseLoop();

    PulseLoop(const PulseLoop &) = delete;
    PulseLoop &operator=(const PulseLoop &) = delete;

    pa_mainloop_api *api() const { return pa_mainloop_get_api(m_loop); }
    std::chrono::milliseconds pace() const { return m_pace; }
    void start();

    // Never on the loop's thread.
    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }
    // With the lock held: releases it until signal() is called, then takes it again.
    void wait();
    // With the lock held, on any thread: wakes every waiter.
    void signal() { m_signalled.notify_all(); }
    // With the lock held, never on the loop's thread: ends the current pace
    // at once, so what was just asked of the server goes out now.
    void hurry();
    // With the lock held: `handler` runs on the loop's thread, with the lock
    // held, each time the loop has handled everything it found and is about
    // to wait for more, until it is dropped. A handler may drop handlers.
    CaughtUpHandlers::iterator whenCaughtUp(std::function<void()> handler);
    void drop(CaughtUpHandlers::iterator handler);

private:
    static int poll(struct pollfd *descriptors, unsigned long count, int timeout, void *self);
    void run();
    void caughtUp();

    const std::chrono::milliseconds m_pace;
    pa_mainloop *m_loop;
    std::mutex m_lock;
    std::condition_variable m_signalled;
    // The pace's wait, which hurry() cuts short.
    std::mutex m_paceLock;
    std::condition_variable m_paceCut;
    bool m_hurried = false;
    std::chrono::steady_clock::time_point m_nextLook;
    // Handlers dropped while they run are erased after.
    CaughtUpHandlers m_caughtUp;
    bool m_runningCaughtUp = false;
    std::thread m_thread;
};

} // namespace vrell
