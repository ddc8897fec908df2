#pragma once

#include "Platform/KeyboardLayout.h"

namespace vrell {

class WaylandKeymap;

// Key characters through xkbcommon from the session's keyboard layout: the
// Wayland compositor's keymap when one is given, else the X server's, else
// xkb's default (US) layout.
class XkbKeyboardLayout final : public KeyboardLayout {
public:
    XkbKeyboardLayout() = default;
    explicit XkbKeyboardLayout(const WaylandKeymap &compositorKeymap);

    QString characters(quint16 macKeyCode) const override;

private:
    const WaylandKeymap *m_compositorKeymap = nullptr;
};

} // namespace vrell
