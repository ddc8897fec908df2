#pragma once

#include <QFuture>
#include <QFutureInterface>

namespace vrell {

// A one-shot signal that any thread may set and a coroutine may await
// (`co_await event.future()`); the waiter resumes on its own thread.
// Copies share one event.
class AsyncEvent {
public:
    AsyncEvent();

    void set() const;
    bool isSet() const;
    QFuture<void> future() const;

private:
    mutable QFutureInterface<void> m_interface;
};

} // namespace vrell
