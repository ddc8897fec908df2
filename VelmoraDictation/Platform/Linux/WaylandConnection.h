#pragma once

#include <memory>

struct wl_display;

class QSocketNotifier;

namespace vrell {

// A connection of its own to the compositor WAYLAND_DISPLAY names, closed
// with its owner, which destroys its proxies first. Once listening, the
// compositor's events are dispatched on the main thread as they come.
class WaylandConnection {
public:
    // Empty when no compositor answers.
    WaylandConnection();
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection &) = delete;
    WaylandConnection &operator=(const WaylandConnection &) = delete;

    wl_display *display() const { return m_display; }
    explicit operator bool() const { return m_display != nullptr; }

    // Sends what is queued and waits until the compositor has handled it.
    void roundtrip() const;
    void flush() const;
    // Dispatches the compositor's events from now on; a broken connection
    // stops being read.
    void listen();

private:
    void dispatch();

    wl_display *m_display = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace vrell
