/*
 * Builds a one-shot event on a result-less future: started at construction, finished by set(),
 * which releases waiters.
 */
#include "AsyncEvent.h"

namespace vrell {

AsyncEvent::AsyncEvent()
{
    m_interface.reportStarted();
}

void AsyncEvent::set() const
{
    m_interface.reportFinished();
}

bool AsyncEvent::isSet() const
{
    return m_interface.isFinished();
}

QFuture<void> AsyncEvent::future() const
{
    return m_interface.future();
}

} // namespace vrell
