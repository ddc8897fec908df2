#pragma once

#include "Platform/TrayPanel.h"

namespace vrell::testing {

// A tray panel whose shade the test sets.
class FakeTrayPanel final : public TrayPanel {
public:
    PanelShade shade() const override { return panelShade; }

    PanelShade panelShade = PanelShade::unknown;
};

} // namespace vrell::testing
