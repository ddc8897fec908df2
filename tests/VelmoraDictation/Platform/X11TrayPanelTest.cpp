#include "Platform/Linux/X11TrayPanel.h"
#include "XembedTrayHost.h"

#include <gtest/gtest.h>

namespace vrell {
namespace {

using testing::XembedTrayHost;

// The private display has no settings portal (the session bus leads
// nowhere), so only the tray can say anything of its panel.
TEST(TrayPanelShade, WithoutATrayOrItsColoursNothingIsKnown)
{
    X11TrayPanel panel;
    EXPECT_EQ(panel.shade(), PanelShade::unknown);
    XembedTrayHost tray;
    ASSERT_TRUE(tray.isRunning());
    EXPECT_EQ(panel.shade(), PanelShade::unknown);
}

TEST(TrayPanelShade, FollowsTheForegroundTheTrayPublishesForItsIcons)
{
    struct Case {
        const char *what;
        quint16 red, green, blue;
        PanelShade shade;
    };
    const Case cases[] = {
        {"white icons", 0xFFFF, 0xFFFF, 0xFFFF, PanelShade::dark},
        {"light grey icons", 0xD000, 0xD000, 0xD000, PanelShade::dark},
        {"black icons", 0, 0, 0, PanelShade::light},
        {"dark blue icons", 0x1000, 0x2000, 0x6000, PanelShade::light},
    };
    XembedTrayHost tray;
    ASSERT_TRUE(tray.isRunning());
    X11TrayPanel panel;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tray.publishColors(c.red, c.green, c.blue);
        EXPECT_EQ(panel.shade(), c.shade);
    }
}

} // namespace
} // namespace vrell
