#pragma once

#include "PoolTask.h"
#include "SerialExecutor.h"
#include "ThreadSanitizer.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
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
    // The work's end comes back under Qt's locks too: the box marks it.
    struct Box {
        Function function;
        std::optional<Result> value;
        std::exception_ptr failure;
    };
    auto box = std::make_shared<Box>(Box{std::move(function), std::nullopt, nullptr});
    QFuture<void> running = runOnPool([box] {
        try {
            box->value.emplace(box->function());
        } catch (...) {
            box->failure = std::current_exception();
        }
        ThreadSanitizer::handingOver(box.get());
    });
    co_await running;
    ThreadSanitizer::handedOver(box.get());
    if (box->failure)
        std::rethrow_exception(box->failure);
    co_return std::move(*box->value);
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
