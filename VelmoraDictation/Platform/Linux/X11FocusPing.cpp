/*
 * Finds the window with the focus, sends it a ping and runs a callback when the answer comes back
 * or the wait is over. ask() files the callback under a serial number. An answer read by
 * readEvents() and the timeout both end in finish(), so whichever comes first runs the callback
 * and the other finds nothing. Callbacks run from the Qt event loop, never inside ask(). If the
 * constructor gets no usable connection there is no notifier, and ask() returns false.
 */
#include "X11FocusPing.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <xcb/xcb.h>

namespace vrell {

namespace {

struct Free {
    void operator()(void *pointer) const { std::free(pointer); }
};
template <typename Reply> using Owned = std::unique_ptr<Reply, Free>;

bool listsAtom(xcb_get_property_reply_t *property, xcb_atom_t atom)
{
    if (property->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(property));
    // The length is in bytes: 8 bytes hold two atoms.
    const int count = xcb_get_property_value_length(property) / int(sizeof(xcb_atom_t));
    return std::find(atoms, atoms + count, atom) != atoms + count;
}

} // namespace

X11FocusPing::X11FocusPing()
    : m_connection(xcb_connect(nullptr, nullptr))
{
    if (xcb_connection_has_error(m_connection))
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    if (!screen)
        return;
    m_root = screen->root;
    // No window is created under this id; reserving it is enough to make it ours alone.
    m_marker = xcb_generate_id(m_connection);
    m_protocols = atom("WM_PROTOCOLS");
    m_ping = atom("_NET_WM_PING");
    // Clients send their answer to the root window, for those who listen to
    // its structure (Qt) or to its children's (GTK).
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
    xcb_flush(m_connection);
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &m_context, [this] { readEvents(); });
}

X11FocusPing::~X11FocusPing()
{
    // The notifier watches the connection's descriptor, which the disconnect closes, so it goes
    // first.
    m_notifier.reset();
    xcb_disconnect(m_connection);
}

quint32 X11FocusPing::atom(const char *name) const
{
    Owned<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, quint16(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : quint32(XCB_ATOM_NONE);
}

bool X11FocusPing::ask(std::function<void()> answered)
{
    if (!m_notifier || m_protocols == XCB_ATOM_NONE || m_ping == XCB_ATOM_NONE)
        return false;
    const quint32 client = focusedClient();
    // Answers that came in during the questions above wait in the queue,
    // where the notifier does not see them.
    QTimer::singleShot(0, &m_context, [this] { readEvents(); });
    if (client == XCB_NONE)
        return false;
    const quint32 serial = m_nextSerial++;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = client;
    event.type = m_protocols;
    event.data.data32[0] = m_ping;
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = client;
    // The answer is this same message sent back to the root window, so marker and serial return
    // with it for readEvents() to check.
    event.data.data32[3] = m_marker;
    event.data.data32[4] = serial;
    xcb_send_event(m_connection, 0, client, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(m_connection);
    // Filing the callback after sending loses no answer, since answers are read from the event
    // loop once ask() has returned.
    m_waiting.emplace(serial, std::move(answered));
    // The timer fires even after an answer in time; finish() then finds the serial gone and does
    // nothing.
    QTimer::singleShot(answerBound, &m_context, [this, serial] { finish(serial); });
    return true;
}

quint32 X11FocusPing::focusedClient() const
{
    Owned<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    if (!focus)
        return XCB_NONE;
    // The focus may rest on a child of the client's window (GTK keeps one);
    // the client's own carries its protocols.
    for (xcb_window_t window = focus->focus;
         window != XCB_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT && window != m_root;) {
        Owned<xcb_get_property_reply_t> protocols(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_protocols, XCB_ATOM_ATOM, 0, 64), nullptr));
        if (!protocols)
            return XCB_NONE;
        // A window without the property reports another type, and the walk goes on to its parent.
        // The first window that has it decides: when its list lacks the ping, no ancestor is
        // tried.
        if (protocols->type == XCB_ATOM_ATOM)
            return listsAtom(protocols.get(), m_ping) ? window : XCB_NONE;
        Owned<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        if (!tree)
            return XCB_NONE;
        window = tree->parent;
    }
    return XCB_NONE;
}

void X11FocusPing::readEvents()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        const Owned<xcb_generic_event_t> owned(event);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            continue;
        const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
        // Other clients' messages and the answers to other programs' pings reach the root window
        // too; the marker picks out ours.
        if (message->type == m_protocols && message->format == 32 && message->data.data32[0] == m_ping
            && message->data.data32[3] == m_marker)
            finish(message->data.data32[4]);
    }
}

void X11FocusPing::finish(quint32 serial)
{
    const auto waiting = m_waiting.find(serial);
    if (waiting == m_waiting.end())
        return;
    const std::function<void()> answered = std::move(waiting->second);
    // Erased before the call, so that a callback may call ask() again and no serial runs twice.
    m_waiting.erase(waiting);
    answered();
}

} // namespace vrell
