#pragma once

#include <QtGlobal>
#include <optional>

namespace vrell::MacKeyCodes {

// Key positions: macOS virtual key codes to and from X11 keycodes (evdev
// codes plus 8, as every current X server numbers them). Both name physical
// positions, so the table holds for every layout. Fn has no X11 key.
std::optional<quint8> toX11(quint16 macKeyCode);
std::optional<quint16> fromX11(quint8 x11KeyCode);

} // namespace vrell::MacKeyCodes
