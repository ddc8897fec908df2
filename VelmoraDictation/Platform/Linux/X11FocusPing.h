#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

namespace vrell {

// Asks the client whose window has the keyboard focus to answer a
// _NET_WM_PING. GTK and Qt answer it from their event loop, in order with
// the events sent to them before it, so the answer says that the client has
// read every key posted before the question. A connection of its own.
class X11FocusPing final {
public:
    // Window managers take a client that has not answered in five seconds
    // for hung; a client stalled longer may read its keys after the answer
    // was given up on.
    static constexpr std::chrono::milliseconds answerBound{5000};

    X11FocusPing();
    ~X11FocusPing();
    X11FocusPing(const X11FocusPing &) = delete;
    X11FocusPing &operator=(const X11FocusPing &) = delete;

    // False, and nothing runs, when no client that answers pings has the
    // focus; otherwise `answered` runs once it has answered, or after
    // `answerBound`.
    bool ask(std::function<void()> answered);

private:
    // The window of the focused client that takes part in the protocol.
    quint32 focusedClient() const;
    quint32 atom(const char *name) const;
    void readEvents();
    void finish(quint32 serial);

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    // An id no other client uses, marking our questions and their answers.
    quint32 m_marker = 0;
    quint32 m_protocols = 0;
    quint32 m_ping = 0;
    quint32 m_nextSerial = 1;
    std::map<quint32, std::function<void()>> m_waiting;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // Ends the bounds' timers with this object.
    QObject m_context;
};

} // namespace vrell
