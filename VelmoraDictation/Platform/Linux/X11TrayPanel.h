#pragma once

#include "Platform/TrayPanel.h"

#include <QtGlobal>

namespace vrell {

// Reads the panel's shade from the colours an XEmbed tray publishes for its
// icons (_NET_SYSTEM_TRAY_COLORS on the tray selection's owner): a light
// foreground means a dark panel. Without them nothing is known: the
// desktop's colour scheme is that of its windows, and a light desktop beside
// a dark panel is common.
class X11TrayPanel final : public TrayPanel {
public:
    PanelShade shade() const override;

    // What the tray's foreground colour (16 bits a channel) says of its panel.
    static PanelShade shadeBehind(quint16 red, quint16 green, quint16 blue);
};

} // namespace vrell
