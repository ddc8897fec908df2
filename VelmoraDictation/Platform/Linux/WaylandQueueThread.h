#pragma once

#include <functional>
#include <thread>

struct wl_display;
struct wl_event_queue;

namespace vrell {

// Reads a compositor connection on a thread of its own and dispatches one
// event queue there, until destroyed: for events that must be answered
// while the main thread waits (a toolkit of ours pasting blocks it until the
// clipboard's owner, maybe ourselves, has written the data). The
// connection's other events are left queued for the main thread, which
// `afterRead` tells after each read.
class WaylandQueueThread {
public:
    // `display` must outlive this object; `afterRead` runs on the thread.
    WaylandQueueThread(wl_display *display, std::function<void()> afterRead);
    ~WaylandQueueThread();
    WaylandQueueThread(const WaylandQueueThread &) = delete;
    WaylandQueueThread &operator=(const WaylandQueueThread &) = delete;

    // Proxies made from a wrapper on this queue have their events handled
    // on the thread.
    wl_event_queue *queue() const { return m_queue; }

private:
    void run();

    wl_display *m_display;
    wl_event_queue *m_queue;
    std::function<void()> m_afterRead;
    // Written to end the thread.
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace vrell
