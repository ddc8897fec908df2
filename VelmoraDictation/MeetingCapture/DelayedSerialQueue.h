#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vrell {

// A serial queue whose jobs may wait a while before they run: one thread,
// jobs in order of their due time (submission order among equals). A job may
// release the last reference to the queue's owner: the queue then ends its
// thread without waiting for it. Jobs still queued at destruction are dropped.
class DelayedSerialQueue {
public:
    DelayedSerialQueue();
    ~DelayedSerialQueue();

    DelayedSerialQueue(const DelayedSerialQueue &) = delete;
    DelayedSerialQueue &operator=(const DelayedSerialQueue &) = delete;

    void post(std::function<void()> job, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    bool isCurrentThread() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace vrell
