#pragma once

#include "AsyncEvent.h"
#include "CancellationToken.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <chrono>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace vrell {

// Waits `duration`, or throws CancelledError as soon as `token` is cancelled.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancellationToken token);

// Waits for `future` and gives its result, or throws CancelledError as soon
// as `token` is cancelled. The work behind the future goes on: others may
// share it.
template <typename T> QCoro::Task<T> awaitFuture(QFuture<T> future, CancellationToken token)
{
    token.throwIfCancelled();
    if (!future.isFinished()) {
        AsyncEvent wake;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, [wake] { wake.set(); });
        watcher.setFuture(future);
        const auto registration = token.onCancel([wake] { wake.set(); });
        co_await wake.future();
    }
    token.throwIfCancelled();
    co_return co_await future;
}

} // namespace vrell
