/*
 * Stands in for a system tray on an X11 display: it owns the tray selection, publishes icon
 * colours and gathers the windows that ask to be docked. The constructor sets m_window only once
 * the selection is won, and the other public methods take a zero window as no tray and do nothing.
 * Requests are read from the connection when asked for, not in the background.
 */
#include "XembedTrayHost.h"

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace vrell::testing {

namespace {

constexpr std::uint32_t requestDock = 0;

} // namespace

XembedTrayHost::XembedTrayHost()
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (!m_connection || xcb_connection_has_error(m_connection))
        return;
    // The first screen, in step with the S0 in the selection's name.
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
    m_opcode = atom("_NET_SYSTEM_TRAY_OPCODE");

    const xcb_window_t window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(m_connection, window, selection, XCB_CURRENT_TIME);
    // Setting an owner brings no reply, so the server is asked who holds the selection now.
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
    const bool owns = owner && owner->owner == window;
    std::free(owner);
    if (!owns)
        return;

    // Tells clients that started earlier that a tray is there now.
    xcb_client_message_event_t manager{};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = screen->root;
    manager.type = atom("MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = window;
    xcb_send_event(m_connection, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&manager));
    xcb_flush(m_connection);
    m_window = window;
}

// A connection in error is not null and has to be given back too. Disconnecting also destroys the
// window and so gives up the selection.
XembedTrayHost::~XembedTrayHost()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::uint32_t XembedTrayHost::atom(const char *name)
{
    // Creates the atom if the server lacks it, and waits for the reply; 0 stands for failure.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr);
    const std::uint32_t value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
}

void XembedTrayHost::publishColors(std::uint16_t red, std::uint16_t green, std::uint16_t blue)
{
    if (!m_window)
        return;
    // Foreground, error, warning and success, each red, green and blue.
    std::uint32_t colors[12];
    // All four colours get the same value, starting at 0, 3, 6 and 9.
    for (int index = 0; index < 12; index += 3) {
        colors[index] = red;
        colors[index + 1] = green;
        colors[index + 2] = blue;
    }
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_SYSTEM_TRAY_COLORS"),
                        XCB_ATOM_CARDINAL, 32, 12, colors);
    // A round trip: the server has the colours when this returns.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

const QList<std::uint32_t> &XembedTrayHost::dockRequests()
{
    if (!m_window)
        return m_requests;
    // Takes what has arrived without waiting, so a later request shows on a later call; the list
    // keeps the earlier ones.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        // The top bit marks events sent by another client, so it is masked off before comparing.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            // The second word is the opcode and the third the window to dock.
            if (message->type == m_opcode && message->data.data32[1] == requestDock)
                m_requests.append(message->data.data32[2]);
        }
        std::free(event);
    }
    return m_requests;
}

} // namespace vrell::testing
