#pragma once

#include "AsyncEvent.h"

#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace vrell {

// An asynchronous stream that keeps only the newest undelivered value: a
// consumer that falls behind sees the latest one. Any thread may send; one
// consumer awaits next(), which gives nothing once the channel has closed and
// every value was taken. Copies share one channel.
template <typename T> class NewestValueChannel {
public:
    NewestValueChannel()
        : m_state(std::make_shared<State>())
    {
    }

    // Replaces an undelivered value; ignored after close().
    void send(T value) const
    {
        std::optional<AsyncEvent> waiter;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->closed)
                return;
            m_state->pending = std::move(value);
            waiter.swap(m_state->waiter);
        }
        if (waiter)
            waiter->set();
    }

    void close() const
    {
        std::optional<AsyncEvent> waiter;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->closed = true;
            waiter.swap(m_state->waiter);
        }
        if (waiter)
            waiter->set();
    }

    QCoro::Task<std::optional<T>> next() const
    {
        for (;;) {
            AsyncEvent wake;
            {
                std::lock_guard lock(m_state->mutex);
                if (m_state->pending)
                    co_return std::exchange(m_state->pending, std::nullopt);
                if (m_state->closed)
                    co_return std::nullopt;
                m_state->waiter = wake;
            }
            co_await wake.future();
        }
    }

private:
    struct State {
        std::mutex mutex;
        std::optional<T> pending;
        std::optional<AsyncEvent> waiter;
        bool closed = false;
    };
    std::shared_ptr<State> m_state;
};

} // namespace vrell
