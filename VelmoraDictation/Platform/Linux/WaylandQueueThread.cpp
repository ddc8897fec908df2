/*
 * Runs a loop that sleeps until the compositor's socket or a stop pipe has something, reads the
 * socket, dispatches its own queue and then calls the callback. The destructor ends the loop
 * through the pipe and joins before it frees what the thread uses.
 */
#include "WaylandQueueThread.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

namespace vrell {

WaylandQueueThread::WaylandQueueThread(wl_display *display, std::function<void()> afterRead)
    : m_display(display)
    , m_queue(wl_display_create_queue(display))
    , m_afterRead(std::move(afterRead))
{
    if (pipe2(m_stop, O_CLOEXEC) == 0)
        m_thread = std::thread([this] { run(); });
}

WaylandQueueThread::~WaylandQueueThread()
{
    if (m_thread.joinable()) {
        const char stop = 0;
        while (::write(m_stop[1], &stop, 1) < 0 && errno == EINTR) { }
        m_thread.join();
    }
    for (int fd : m_stop) {
        if (fd >= 0)
            ::close(fd);
    }
    wl_event_queue_destroy(m_queue);
}

void WaylandQueueThread::run()
{
    for (;;) {
        // A read can be prepared only while this queue is empty, so events already in it are
        // dispatched first.
        while (wl_display_prepare_read_queue(m_display, m_queue) != 0) {
            if (wl_display_dispatch_queue_pending(m_display, m_queue) < 0)
                return;
        }
        wl_display_flush(m_display);
        pollfd fds[2] = {{wl_display_get_fd(m_display), POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        const int ready = poll(fds, 2, -1);
        // A prepared read must be either carried out or cancelled, or other threads reading this
        // display would wait for it forever. An interrupted poll starts over.
        if (ready < 0 || fds[1].revents || !(fds[0].revents & POLLIN)) {
            wl_display_cancel_read(m_display);
            if (ready < 0 && errno == EINTR)
                continue;
            return;
        }
        // A main-thread read meanwhile waits for this one, and the other way round.
        if (wl_display_read_events(m_display) < 0)
            return;
        if (wl_display_dispatch_queue_pending(m_display, m_queue) < 0)
            return;
        m_afterRead();
    }
}

} // namespace vrell
