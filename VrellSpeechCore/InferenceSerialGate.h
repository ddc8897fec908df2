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
template <typename> struct TaskResult;
template <typename T> struct TaskResult<QCoro::Task<T>> {
    using type = T;
};
} // namespace detail

// One operation at a time, served strictly in arrival order. A waiter whose
// token is cancelled before its turn gives the gate on at once and throws
// CancelledError without running its operation. Waiters hold no thread.
class InferenceSerialGate {
public:
    template <typename Operation>
    auto run(Operation operation, CancellationToken token = {})
        -> QCoro::Task<typename detail::TaskResult<std::invoke_result_t<Operation &>>::type>
    {
        co_await acquire();
        const Holder holder(*this);
        token.throwIfCancelled();
        co_return co_await operation();
    }

private:
    // Gives the gate on however the operation ends. A guard rather than
    // try/catch around co_await, which GCC 12 miscompiles (the operation's
    // captures were destroyed twice).
    class Holder {
    public:
        explicit Holder(InferenceSerialGate &gate)
            : m_gate(gate)
        {
        }
        ~Holder() { m_gate.release(); }
        Holder(const Holder &) = delete;
        Holder &operator=(const Holder &) = delete;

    private:
        InferenceSerialGate &m_gate;
    };
    QCoro::Task<void> acquire();
    // Hands the gate straight to the oldest waiter, so a newcomer cannot
    // overtake it; frees the gate when nobody waits.
    void release();

    std::mutex m_mutex;
    bool m_busy = false;
    std::deque<AsyncEvent> m_waiting;
};

} // namespace vrell
