#pragma once

#include "Platform/CalendarStore.h"
#include "SerialExecutor.h"

#include <memory>

namespace vrell {

// The one worker thread on which every call into the calendar store runs,
// so that calendar linking and the reminders write-back never touch the
// store at the same time and the main thread never waits on it.
class CalendarStoreQueue {
public:
    explicit CalendarStoreQueue(std::unique_ptr<CalendarStore> store);
    // Lets queued calls finish, then lets the store go on the worker.
    ~CalendarStoreQueue();
    CalendarStoreQueue(const CalendarStoreQueue &) = delete;
    CalendarStoreQueue &operator=(const CalendarStoreQueue &) = delete;

    // Whether the store can be reached; safe on the main thread.
    bool isReachable() const { return m_store->isReachable(); }

    // Runs `job(store)` on the worker; the future carries its result or error.
    template <typename Job> auto run(Job job)
    {
        return m_executor.submit([store = m_store.get(), job = std::move(job)]() mutable { return job(*store); });
    }

private:
    std::unique_ptr<CalendarStore> m_store;
    SerialExecutor m_executor;
};

} // namespace vrell
