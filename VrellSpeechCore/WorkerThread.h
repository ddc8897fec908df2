#pragma once

#include "SerialExecutor.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace vrell {

// Runs heavy work (model loading, inference, file decoding) on Qt's thread
// pool and resumes the awaiting coroutine on its own thread with the result,
// or with the work's own exception (QtConcurrent alone would wrap it).
template <typename Function> QCoro::Task<std::invoke_result_t<Function &>> runOnWorker(Function function)
{
    using Result = std::invoke_result_t<Function &>;
    static_assert(!std::is_void_v<Result>, "give the work a result");
    struct Outcome {
        std::optional<Result> value;
        std::exception_ptr failure;
    };
    QFuture<Outcome> running = QtConcurrent::run([function = std::move(function)]() mutable {
        Outcome outcome;
        try {
            outcome.value.emplace(function());
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await running;
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    co_return std::move(*outcome.value);
}

// Runs an engine's work on that engine's own long-lived thread. The engine
// library parallelises with OpenMP, which keeps a team of threads for every
// thread that ever calls it: inference spread over the pool's changing
// threads piles up teams until they outnumber the cores and sleep instead of
// spinning, so every engine keeps to one thread.
template <typename Function>
QCoro::Task<std::invoke_result_t<Function>> runOnEngineThread(SerialExecutor &thread, Function function)
{
    QFuture<std::invoke_result_t<Function>> running = thread.submit(std::move(function));
    co_return co_await running;
}

} // namespace vrell
