/*
 * Finds the text a key types by translating the Mac key code to an X11 keycode and asking
 * xkbcommon what that key yields. Each lookup builds its own context, keymap and state and frees
 * them on return. An empty string means that the key has no code, no usable keymap or no printable
 * text.
 */
#include "XkbKeyboardLayout.h"

#include "MacKeyCodes.h"
#include "WaylandKeymap.h"
#include "X11Session.h"
#include "XkbKeymap.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace vrell {

namespace {

struct StateRelease {
    void operator()(xkb_state *state) const { xkb_state_unref(state); }
};
struct ConnectionRelease {
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using XkbKeymap::Keymap;

Keymap serverKeymap(xkb_context *context)
{
    if (!X11Session::isAvailable())
        return nullptr;
    std::unique_ptr<xcb_connection_t, ConnectionRelease> connection(xcb_connect(nullptr, nullptr));
    // xcb_connect() returns an object even when connecting fails, so the error state has to be
    // asked for separately.
    if (!connection || xcb_connection_has_error(connection.get()))
        return nullptr;
    // xkbcommon requires the XKB extension to be set up on a connection before its keyboard is
    // queried.
    if (!xkb_x11_setup_xkb_extension(connection.get(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        return nullptr;
    }
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection.get());
    if (device < 0)
        return nullptr;
    return Keymap(xkb_x11_keymap_new_from_device(context, connection.get(), device, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

} // namespace

XkbKeyboardLayout::XkbKeyboardLayout(const WaylandKeymap &compositorKeymap)
    : m_compositorKeymap(&compositorKeymap)
{
}

QString XkbKeyboardLayout::characters(quint16 macKeyCode) const
{
    const auto keycode = MacKeyCodes::toX11(macKeyCode);
    if (!keycode)
        return {};
    // Read at every call, so names follow a layout switch.
    const XkbKeymap::Context context = XkbKeymap::newContext();
    if (!context)
        return {};
    Keymap keymap = m_compositorKeymap ? XkbKeymap::compile(context.get(), m_compositorKeymap->text())
                                       : serverKeymap(context.get());
    // compile() already falls back to the defaults, so this mainly serves a server keymap that
    // could not be read.
    if (!keymap)
        keymap = XkbKeymap::defaults(context.get());
    if (!keymap)
        return {};
    // A fresh state has no modifiers pressed, so the key gives its unshifted character.
    std::unique_ptr<xkb_state, StateRelease> state(xkb_state_new(keymap.get()));
    if (!state)
        return {};
    char buffer[64] = {};
    const int size = xkb_state_key_get_utf8(state.get(), *keycode, buffer, sizeof buffer);
    // The size excludes the terminating zero, and a result that did not fit reports the length it
    // needed. With 64 bytes, 63 is the longest complete text.
    if (size <= 0 || size >= int(sizeof buffer))
        return {};
    const QString text = QString::fromUtf8(buffer, size);
    // Control characters (Return, Tab, Escape) are not key caps.
    if (text.size() > 4
        || std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return {};
    return text;
}

} // namespace vrell
