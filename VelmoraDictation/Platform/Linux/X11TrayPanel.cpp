/*
 * Works out whether the tray's panel is light or dark from the icon colours the tray publishes.
 * trayShade() goes from the screen's tray selection to its owner window and on to that window's
 * colour property, and gives up at the first step without an answer. shade() then reports unknown.
 */
#include "X11TrayPanel.h"

#include "X11Session.h"

#include <QByteArray>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

namespace vrell {
namespace {

// xcb hands out replies allocated with malloc, so they are released with free.
template <typename Reply> using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    ReplyPointer<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The foreground of the colours the tray of the default screen publishes.
std::optional<PanelShade> trayShade()
{
    if (!X11Session::isAvailable())
        return std::nullopt;
    int screen = 0;
    // Each call has a connection of its own, closed on return. xcb_connect() reports failure
    // through the error state and also fills in the default screen number.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, &screen),
                                                                            &xcb_disconnect);
    if (!connection || xcb_connection_has_error(connection.get()))
        return std::nullopt;
    // Each screen has its own tray selection; screen 0 uses _NET_SYSTEM_TRAY_S0.
    const xcb_atom_t selection = internAtom(connection.get(), "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen));
    ReplyPointer<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection.get(), xcb_get_selection_owner(connection.get(), selection), nullptr),
        &std::free);
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    const xcb_atom_t colors = internAtom(connection.get(), "_NET_SYSTEM_TRAY_COLORS");
    // A tray that went away meanwhile answers with an error, which is no reply.
    ReplyPointer<xcb_get_property_reply_t> property(
        xcb_get_property_reply(connection.get(),
                               xcb_get_property(connection.get(), 0, owner->owner, colors, XCB_ATOM_CARDINAL, 0, 12),
                               nullptr),
        &std::free);
    // Three 32-bit values, 12 bytes, are the least needed: the red, green and blue of the first
    // colour.
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 3 * 4)
        return std::nullopt;
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(property.get()));
    return X11TrayPanel::shadeBehind(static_cast<quint16>(values[0]), static_cast<quint16>(values[1]),
                                     static_cast<quint16>(values[2]));
}

} // namespace

PanelShade X11TrayPanel::shade() const
{
    return trayShade().value_or(PanelShade::unknown);
}

PanelShade X11TrayPanel::shadeBehind(quint16 red, quint16 green, quint16 blue)
{
    // HSL lightness, as the desktop's own light and dark choice is made.
    const int lightness = (std::max({red, green, blue}) + std::min({red, green, blue})) / 2;
    // The result is the opposite of the icon colour: white, 0xFFFF in each channel, has lightness
    // 65535 and means a dark panel, while 0x2000 in each means a light one. The sum is computed as
    // int, so it does not overflow 16 bits.
    return lightness >= 0x8000 ? PanelShade::dark : PanelShade::light;
}

} // namespace vrell
