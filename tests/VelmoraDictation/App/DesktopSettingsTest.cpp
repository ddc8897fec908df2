#include "App/DesktopSettings.h"

#include "FakeLoginItemRegistry.h"
#include "FakePrivacyProbe.h"
#include "Permissions/Permissions.h"

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

TEST(DesktopSettings, OnlyAnInstalledExecutableStartsAtLogin)
{
    const QList<std::pair<QString, bool>> cases{
        {QStringLiteral("/usr/bin/velmora-vrell"), true},
        {QStringLiteral("/opt/velmora/bin/velmora-vrell"), true},
        {QStringLiteral("/home/ada/vrell/build/VelmoraDictation/velmora-vrell"), false},
        {QString(), false},
    };
    for (const auto &[path, installed] : cases)
        EXPECT_EQ(DesktopSettings::isInstalled(path), installed) << path.toStdString();

    FakePrivacyProbe probe;
    Permissions permissions(probe);
    FakeLoginItemRegistry registry;
    DesktopSettings installedCopy({permissions, {}, {}, &registry, QStringLiteral("/usr/bin/velmora-vrell"), {}});
    EXPECT_TRUE(installedCopy.canUseLoginItem());
    EXPECT_TRUE(installedCopy.setLoginItemEnabled(true));
    EXPECT_TRUE(registry.registered);
    EXPECT_TRUE(installedCopy.loginItemIsEnabled());
    registry.refuses = true;
    EXPECT_FALSE(installedCopy.setLoginItemEnabled(false));
    EXPECT_TRUE(installedCopy.loginItemIsEnabled());

    DesktopSettings withoutRegistry({permissions, {}, {}, nullptr, QStringLiteral("/usr/bin/velmora-vrell"), {}});
    EXPECT_FALSE(withoutRegistry.canUseLoginItem());
    EXPECT_FALSE(withoutRegistry.setLoginItemEnabled(true));
    EXPECT_TRUE(withoutRegistry.inputDevices().empty());
}

TEST(DesktopSettings, AccessibilityIsGrantedOrDenied)
{
    FakePrivacyProbe probe;
    Permissions permissions(probe);
    QStringList opened;
    DesktopSettings desktop({permissions,
                             [&] { permissions.recheck(); },
                             {},
                             nullptr,
                             {},
                             [&](const QUrl &url) {
                                 opened.append(url.toString());
                                 return true;
                             }});
    probe.accessibility = false;
    desktop.recheckPermissions();
    EXPECT_EQ(desktop.accessibilityStatus(), PermissionStatus::Denied);
    // A recheck asks the desktop anew.
    const int questions = probe.accessibilityQuestions;
    probe.accessibility = true;
    desktop.recheckPermissions();
    EXPECT_EQ(desktop.accessibilityStatus(), PermissionStatus::Granted);
    EXPECT_EQ(probe.accessibilityQuestions, questions + 1);
    desktop.openSystemSettings(
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"));
    EXPECT_EQ(opened.size(), 1);
}

} // namespace
} // namespace vrell::testing
