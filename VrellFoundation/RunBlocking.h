#pragma once

#include <QEventLoop>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace vrell {

// Runs a coroutine to its end in a nested event loop and gives its result or
// rethrows its error. For the command-line mode and tests, never for code
// the main event loop already drives.
template <typename T> T runBlocking(QCoro::Task<T> &task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto body = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await task;
            else
                result.emplace(co_await task);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto runner = body();
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

template <typename T> T runBlocking(QCoro::Task<T> &&task)
{
    return runBlocking(task);
}

} // namespace vrell
