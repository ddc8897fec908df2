#pragma once

#include "Platform/KeyboardLayout.h"

namespace vrell {

// Key characters from the X server's current keyboard layout through
// xkbcommon; outside an X11 session, from the default (US) layout.
class XkbKeyboardLayout final : public KeyboardLayout {
public:
    QString characters(quint16 macKeyCode) const override;
};

} // namespace vrell
