/*
 * Runs posted jobs one at a time, in posting order, on a thread of its own. post() and the
 * destructor change the shared state under m_mutex, then wake work().
 */
#include "SerialExecutor.h"

#include <future>
#include <pthread.h>

namespace vrell {

SerialExecutor::SerialExecutor(QString label)
    : m_label(std::move(label))
{
    m_thread = std::thread([this] { work(); });
    // Thread names are limited to 15 bytes; the tail of a reverse-DNS label says most.
    pthread_setname_np(m_thread.native_handle(), m_label.right(15).toUtf8().constData());
}

SerialExecutor::~SerialExecutor()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialExecutor::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialExecutor::drain()
{
    // Waiting on the worker itself would deadlock, since the marker job below could not start.
    if (isCurrentThread())
        return;
    std::promise<void> done;
    auto finished = done.get_future();
    post([&done] { done.set_value(); });
    finished.wait();
}

bool SerialExecutor::isCurrentThread() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void SerialExecutor::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Tested instead of m_stopping, so jobs still queued at destruction run before the
            // thread ends.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs without the lock, so a job may call post().
        job();
    }
}

} // namespace vrell
