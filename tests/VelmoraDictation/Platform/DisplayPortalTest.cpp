#include "Platform/Linux/LinuxDisplayAccessibility.h"
#include "Platform/Linux/PortalDesktopAppearance.h"
#include "SettingsPortalDouble.h"
#include "WaitForEvent.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using testing::SettingsPortalDouble;

// The desktop's change of a preference reaches whoever follows them; a
// change that leaves the preferences as they were is not passed on.
TEST(DisplayPortal, AChangedPreferenceIsTold)
{
    SettingsPortalDouble portal;
    ASSERT_TRUE(portal.isRegistered());
    LinuxDisplayAccessibility display;
    EXPECT_FALSE(display.options().increaseContrast);
    QSignalSpy changed(&display, &DisplayAccessibility::changed);

    portal.change(QStringLiteral("contrast"), 1);
    ASSERT_TRUE(changed.wait());
    EXPECT_TRUE(display.options().increaseContrast);

    portal.change(QStringLiteral("color-scheme"), 1);
    portal.change(QStringLiteral("reduced-motion"), 1);
    ASSERT_TRUE(changed.wait());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(display.options().reduceMotion);

    // Signals arrive in order: once a later change is seen, the one that
    // changed nothing has been handled, and told nobody.
    portal.change(QStringLiteral("contrast"), 0);
    ASSERT_TRUE(testing::waitForEvent([&] { return !display.options().increaseContrast; }));
    EXPECT_EQ(changed.count(), 3);
}

// The scheme the desktop asks of windows, read at the start and followed;
// other appearance keys are not a change of it.
TEST(DisplayPortal, TheColourSchemeAndItsChangesAreTold)
{
    SettingsPortalDouble portal;
    ASSERT_TRUE(portal.isRegistered());
    portal.set(QStringLiteral("color-scheme"), 1);
    PortalDesktopAppearance appearance;
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::dark);
    QSignalSpy changed(&appearance, &DesktopAppearance::changed);

    portal.change(QStringLiteral("color-scheme"), 2);
    ASSERT_TRUE(changed.wait());
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);

    portal.change(QStringLiteral("contrast"), 1);
    portal.change(QStringLiteral("color-scheme"), 0);
    ASSERT_TRUE(changed.wait());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::noPreference);
}

} // namespace
} // namespace vrell
