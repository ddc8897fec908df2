#include "Platform/Linux/X11TrayPanel.h"
#include "SettingsPortalDouble.h"
#include "XembedTrayHost.h"

#include <gtest/gtest.h>

namespace vrell {
namespace {

using testing::SettingsPortalDouble;
using testing::XembedTrayHost;

// The desktop's colour scheme is that of its windows: a light desktop
// beside a dark panel is common, so it never decides the panel's shade.
// Only the colours the tray publishes do.
TEST(TrayPanelPortal, TheWindowsColourSchemeSaysNothingOfThePanel)
{
    SettingsPortalDouble portal;
    ASSERT_TRUE(portal.isRegistered());
    XembedTrayHost tray;
    ASSERT_TRUE(tray.isRunning());
    X11TrayPanel panel;
    for (const uint scheme : {2U, 1U}) {
        SCOPED_TRACE(scheme);
        portal.set(QStringLiteral("color-scheme"), scheme);
        EXPECT_EQ(X11TrayPanel().shade(), PanelShade::unknown);
    }

    portal.set(QStringLiteral("color-scheme"), 2U);
    tray.publishColors(0xFFFF, 0xFFFF, 0xFFFF);
    EXPECT_EQ(panel.shade(), PanelShade::dark);
}

} // namespace
} // namespace vrell
