/*
 * Makes callers queue on events under a mutex; release leaves the busy flag set when it wakes the
 * oldest waiter, so ownership passes on without a gap.
 */
#include "InferenceSerialGate.h"

#include <optional>

namespace vrell {

QCoro::Task<void> InferenceSerialGate::acquire()
{
    std::optional<AsyncEvent> turn;
    {
        std::lock_guard lock(m_mutex);
        if (m_busy) {
            turn.emplace();
            m_waiting.push_back(*turn);
        } else {
            m_busy = true;
        }
    }
    if (turn)
        co_await turn->future();
}

void InferenceSerialGate::release()
{
    std::optional<AsyncEvent> next;
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting.empty()) {
            m_busy = false;
        } else {
            next = m_waiting.front();
            m_waiting.pop_front();
        }
    }
    // Done after unlocking, so a waiter resumed here can lock the gate.
    if (next)
        next->set();
}

} // namespace vrell
