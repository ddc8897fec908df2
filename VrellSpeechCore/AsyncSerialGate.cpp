/*
 * The first caller publishes a future under the mutex and launches the operation; later callers
 * await that future. Whoever started the run also clears it, so the next call can start another.
 */
#include "AsyncSerialGate.h"

#include <QPromise>
#include <exception>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace vrell {
namespace {

// Runs detached: nobody holds the task, the promise carries the outcome.
QCoro::Task<void> launch(std::function<QCoro::Task<void>()> operation, std::shared_ptr<QPromise<void>> promise)
{
    try {
        co_await operation();
    } catch (...) {
        promise->setException(std::current_exception());
    }
    promise->finish();
}

} // namespace

QCoro::Task<void> AsyncSerialGate::run(std::function<QCoro::Task<void>()> operation)
{
    QFuture<void> shared;
    std::shared_ptr<QPromise<void>> started;
    {
        std::lock_guard lock(m_mutex);
        if (m_inFlight) {
            shared = *m_inFlight;
        } else {
            started = std::make_shared<QPromise<void>>();
            started->start();
            shared = started->future();
            m_inFlight = shared;
        }
    }
    // Launched after the mutex is released, because the operation runs inside this call until it
    // first suspends.
    if (started)
        launch(std::move(operation), started);

    // The exception is kept aside so that the starter clears the finished run before rethrowing
    // it.
    std::exception_ptr failure;
    try {
        co_await shared;
    } catch (...) {
        failure = std::current_exception();
    }
    if (started) {
        std::lock_guard lock(m_mutex);
        m_inFlight.reset();
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace vrell
