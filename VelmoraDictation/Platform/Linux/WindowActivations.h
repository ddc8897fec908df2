#pragma once

#include <QtGlobal>

class QObject;
#include <atomic>
#include <functional>

namespace vrell {

// How often the compositor has made another window active: counted on the
// thread its word arrives on, read there and on any other, and counted again
// as the main thread hears of it. What the main thread gives for a window
// (keys, a paste) is meant for the one active by what it had heard: a switch
// that has arrived since means another window would get it.
class WindowActivations {
public:
    // On the thread the word arrives on.
    void countArrival() { m_arrived.fetch_add(1, std::memory_order_release); }
    quint64 arrived() const { return m_arrived.load(std::memory_order_acquire); }
    // On the main thread, as it is told.
    void countHeard() { m_heard.fetch_add(1, std::memory_order_release); }
    quint64 heard() const { return m_heard.load(std::memory_order_acquire); }

    // Blocks until every switch the compositor made before this call has
    // arrived, where the teller can make sure of it; at once elsewhere. Not
    // on the main thread, nor on the one the word arrives on.
    void awaitArrivalsUpToNow() const
    {
        if (m_awaitArrivals)
            m_awaitArrivals();
    }
    // Whether the teller can make sure that every switch up to a moment has arrived.
    bool makesArrivalsSure() const { return bool(m_afterArrivals); }
    // Where it can: runs `then` on the main thread, unless `context` is gone
    // by then, once every switch the compositor made before this call has
    // arrived and been heard of.
    void afterArrivalsUpToNow(QObject *context, std::function<void()> then) const
    {
        if (m_afterArrivals)
            m_afterArrivals(context, std::move(then));
    }
    // Set once, before the counts are read on another thread.
    void setArrivalsAwaiter(std::function<void()> awaiter, std::function<void(QObject *, std::function<void()>)> after)
    {
        m_awaitArrivals = std::move(awaiter);
        m_afterArrivals = std::move(after);
    }

private:
    std::atomic<quint64> m_arrived{0};
    std::atomic<quint64> m_heard{0};
    std::function<void()> m_awaitArrivals;
    std::function<void(QObject *, std::function<void()>)> m_afterArrivals;
};

} // namespace vrell
