/*
 * Runs posted jobs one at a time on a dedicated thread, earliest due time first. post() adds to a
 * map sorted by due time and wakes the worker, which sleeps until the first entry is due. The
 * worker shares ownership of the state, so the state outlives the queue object when the thread is
 * detached.
 */
#include "DelayedSerialQueue.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace vrell {

struct DelayedSerialQueue::State {
    using Clock = std::chrono::steady_clock;

    std::mutex lock;
    std::condition_variable changed;
    // Keyed by due time, then by submission, so equal times keep their order.
    std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> jobs;
    std::uint64_t submitted = 0;
    bool ending = false;
    std::thread thread;
    std::thread::id threadID;

    static void work(const std::shared_ptr<State> &state)
    {
        std::unique_lock guard(state->lock);
        for (;;) {
            if (state->ending)
                return;
            if (state->jobs.empty()) {
                state->changed.wait(guard);
                continue;
            }
            const auto first = state->jobs.begin();
            // Posting wakes this wait, so the first entry is looked up afresh: with a job due at
            // 50 ms, one posted at 10 ms without delay runs first.
            if (first->first.first > Clock::now()) {
                state->changed.wait_until(guard, first->first.first);
                continue;
            }
            auto job = std::move(first->second);
            state->jobs.erase(first);
            guard.unlock();
            job();
            // Destroyed while unlocked: its captures may hold the last reference to the queue's
            // owner, and the queue's destructor takes this same lock.
            job = nullptr;
            guard.lock();
        }
    }
};

DelayedSerialQueue::DelayedSerialQueue()
    : m_state(std::make_shared<State>())
{
    m_state->thread = std::thread([state = m_state] { State::work(state); });
    std::lock_guard guard(m_state->lock);
    m_state->threadID = m_state->thread.get_id();
}

DelayedSerialQueue::~DelayedSerialQueue()
{
    // Dropped jobs are destroyed after the lock is released, since their captures may run code
    // that calls back into the queue.
    std::map<std::pair<State::Clock::time_point, std::uint64_t>, std::function<void()>> dropped;
    {
        std::lock_guard guard(m_state->lock);
        m_state->ending = true;
        dropped.swap(m_state->jobs);
    }
    m_state->changed.notify_all();
    // A thread cannot join itself, which happens when a job destroys the queue.
    if (isCurrentThread())
        m_state->thread.detach();
    else
        m_state->thread.join();
}

void DelayedSerialQueue::post(std::function<void()> job, std::chrono::milliseconds delay)
{
    {
        std::lock_guard guard(m_state->lock);
        if (m_state->ending)
            return;
        m_state->jobs.emplace(std::pair(State::Clock::now() + delay, m_state->submitted++), std::move(job));
    }
    m_state->changed.notify_all();
}

bool DelayedSerialQueue::isCurrentThread() const
{
    return std::this_thread::get_id() == m_state->threadID;
}

} // namespace vrell
