#pragma once

namespace vrell {

// How light the panel that holds the tray icons is, as far as the tray
// itself says.
enum class PanelShade { unknown, light, dark };

// The desktop's tray panel, for drawing an icon that stands out on it.
// Main thread only.
class TrayPanel {
public:
    virtual ~TrayPanel() = default;

    // Asked afresh each time: the tray may change meanwhile.
    virtual PanelShade shade() const = 0;
};

} // namespace vrell
