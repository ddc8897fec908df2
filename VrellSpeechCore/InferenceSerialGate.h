#pragma once

#include "AsyncEvent.h"
#include "CancellationToken.h"

#include <deque>
#include <exception>
#include <mutex>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace vrell {

namespace detail {
template<typename>
struct TaskResult;
template<typename T>
struct TaskResult<QCoro::Task<T>> {
    using type = T;
};
} // namespace detail

// One operation at a time, served strictly in arrival order. A waiter whose
// token is cancelled before its turn gives the gate on at once and throws
// CancelledError without running its operation. Waiters hold no thread.
class InferenceSerialGate {
public:
    template<typename Operation>
    auto run(Operation operation, CancellationToken token = {})
        -> QCoro::Task<typename detail::TaskResult<std::invoke_result_t<Operation &>>::type>
    {
        using Result = typename detail::TaskResult<std::invoke_result_t<Operation &>>::type;
        co_await acquire();
        if (token.isCancelled()) {
            release();
            throw CancelledError();
        }
        try {
            if constexpr (std::is_void_v<Result>) {
                co_await operation();
                release();
            } else {
                Result result = co_await operation();
                release();
                co_return result;
            }
        } catch (...) {
            release();
            throw;
        }
    }

private:
    QCoro::Task<void> acquire();
    // Hands the gate straight to the oldest waiter, so a newcomer cannot
    // overtake it; frees the gate when nobody waits.
    void release();

    std::mutex m_mutex;
    bool m_busy = false;
    std::deque<AsyncEvent> m_waiting;
};

} // namespace vrell
