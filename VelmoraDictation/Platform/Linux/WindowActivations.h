#pragma once

#include <QtGlobal>
#include <atomic>

namespace vrell {

// How often the compositor has made another window active, counted on the
// thread its word arrives on and read on any: keys given before a switch
// are meant for the window no longer active.
class WindowActivations {
public:
    void count() { m_count.fetch_add(1, std::memory_order_release); }
    quint64 counted() const { return m_count.load(std::memory_order_acquire); }

private:
    std::atomic<quint64> m_count{0};
};

} // namespace vrell
