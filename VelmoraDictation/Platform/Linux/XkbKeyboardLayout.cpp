#include "XkbKeyboardLayout.h"

#include "MacKeyCodes.h"
#include "X11Session.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace vrell {

namespace {

struct KeymapRelease {
    void operator()(xkb_keymap *keymap) const { xkb_keymap_unref(keymap); }
};
struct ContextRelease {
    void operator()(xkb_context *context) const { xkb_context_unref(context); }
};
struct StateRelease {
    void operator()(xkb_state *state) const { xkb_state_unref(state); }
};
struct ConnectionRelease {
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using Keymap = std::unique_ptr<xkb_keymap, KeymapRelease>;

Keymap serverKeymap(xkb_context *context)
{
    if (!X11Session::isAvailable())
        return nullptr;
    std::unique_ptr<xcb_connection_t, ConnectionRelease> connection(xcb_connect(nullptr, nullptr));
    if (!connection || xcb_connection_has_error(connection.get()))
        return nullptr;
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

QString XkbKeyboardLayout::characters(quint16 macKeyCode) const
{
    const auto keycode = MacKeyCodes::toX11(macKeyCode);
    if (!keycode)
        return {};
    // Read at every call, so names follow a layout switch.
    std::unique_ptr<xkb_context, ContextRelease> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context)
        return {};
    Keymap keymap = serverKeymap(context.get());
    if (!keymap)
        keymap.reset(xkb_keymap_new_from_names(context.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return {};
    std::unique_ptr<xkb_state, StateRelease> state(xkb_state_new(keymap.get()));
    if (!state)
        return {};
    char buffer[64] = {};
    const int size = xkb_state_key_get_utf8(state.get(), *keycode, buffer, sizeof buffer);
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
