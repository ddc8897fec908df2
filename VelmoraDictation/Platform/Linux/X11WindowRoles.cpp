/*
 * Edits window-manager properties on one of the application's own X11 windows. Both entry points
 * fetch Qt's connection first and do nothing when it is null. They then read the property already
 * on the window, merge their change into it and write the whole value back, because the write
 * replaces what was there. Each ends with a flush, as xcb otherwise keeps requests buffered in the
 * client. Call them before the window is mapped, since a window manager reads the initial state at
 * that point.
 */
#include "Platform/WindowRoles.h"

#include <QGuiApplication>
#include <QList>

#include <algorithm>
#include <xcb/xcb.h>

namespace vrell::WindowRoles {
namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    // The 0 is only_if_exists: the server creates an unknown name, so XCB_ATOM_NONE comes back
    // here only when the request got no reply.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// Qt's own connection, so that what is set there reaches the server before
// Qt maps the window; null off X11, where other platforms (offscreen among
// them) may answer for X11 without owning the window.
xcb_connection_t *qtConnection(quintptr windowId)
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb") || windowId == 0)
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

void keepOffTaskbar(quintptr windowId)
{
    xcb_connection_t *connection = qtConnection(windowId);
    if (!connection)
        return;
    // Qt keeps the states it finds there when it adds its own.
    const auto window = static_cast<xcb_window_t>(windowId);
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    QList<xcb_atom_t> states;
    // Offset and length count 32-bit units, so this reads up to 1024 atoms.
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            // The length is in bytes: 8 bytes make 2 atoms.
            states = QList<xcb_atom_t>(values, values + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
    }
    for (const char *name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t atom = internAtom(connection, name);
        // Atoms already listed are skipped, so a repeated call does not grow the property.
        if (atom != XCB_ATOM_NONE && !states.contains(atom))
            states.append(atom);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.constData());
    xcb_flush(connection);
}

void standAlone(quintptr windowId)
{
    xcb_connection_t *connection = qtConnection(windowId);
    if (!connection)
        return;
    const auto window = static_cast<xcb_window_t>(windowId);
    // The hints' fields as the ICCCM lays them out; Qt rewrites the input
    // field later and keeps the rest.
    constexpr int hintFields = 9;
    constexpr int groupField = 8;
    constexpr uint32_t groupFlag = 1u << 6;
    uint32_t hints[hintFields] = {};
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, XCB_ATOM_WM_HINTS,
                                                              XCB_ATOM_WM_HINTS, 0, hintFields);
    if (xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_WM_HINTS) {
            const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply));
            // A shorter property leaves the remaining fields zero: 32 bytes fill fields 0 to 7 and
            // the group field stays 0 until it is set below.
            std::copy_n(values, std::min(hintFields, xcb_get_property_value_length(reply) / 4), hints);
        }
        free(reply);
    }
    // Field 0 holds the flags. The bit is or-ed in so that the other hints stay valid, and the
    // window then names itself as its group's leader.
    hints[0] |= groupFlag;
    hints[groupField] = window;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, hintFields,
                        hints);
    const xcb_atom_t leader = internAtom(connection, "WM_CLIENT_LEADER");
    if (leader != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, leader, XCB_ATOM_WINDOW, 32, 1, &window);
    xcb_flush(connection);
}

} // namespace vrell::WindowRoles
