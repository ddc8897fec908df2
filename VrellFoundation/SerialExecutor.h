#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>

namespace vrell {

// One worker thread draining a FIFO of jobs: the serial queue that owns one
// piece of state (a store's file, the diagnostics snapshot). Jobs run one at
// a time in submission order. The destructor finishes every queued job.
class SerialExecutor {
public:
    explicit SerialExecutor(QString label);
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    const QString &label() const { return m_label; }

    void post(std::function<void()> job);

    // Runs `job` on the queue; the future carries its result or exception,
    // so a coroutine can `co_await executor.submit(...)`.
    template <typename Job> auto submit(Job job) -> QFuture<std::invoke_result_t<Job>>
    {
        using Result = std::invoke_result_t<Job>;
        auto promise = std::make_shared<QPromise<Result>>();
        auto future = promise->future();
        promise->start();
        post([promise, job = std::move(job)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    job();
                } else {
                    promise->addResult(job());
                }
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    // Blocks until every job posted before this call has run.
    void drain();

    bool isCurrentThread() const;

private:
    void work();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace vrell
