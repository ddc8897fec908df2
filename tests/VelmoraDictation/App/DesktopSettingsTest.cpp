/*
 * Checks how the app meets the desktop: the login item, the accessibility permission and the way
 * into the desktop's own settings. A DesktopSettings takes its collaborators in one braced list,
 * where empty and null ones are services the test goes without. The first two tests work over
 * fakes. The last one runs the platform's real system settings against a temporary program folder
 * and data folder, so the environment has to be in place before a pane is opened.
 */
#include "App/DesktopSettings.h"

#include "FakeLoginItemRegistry.h"
#include "FakePrivacyProbe.h"
#include "Permissions/Permissions.h"
#include "Platform/PlatformServices.h"
#include "Platform/SystemSettings.h"
#include "ScopedEnvironment.h"
#include "WaitForEvent.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

TEST(DesktopSettings, OnlyAnInstalledExecutableStartsAtLogin)
{
    // An executable inside a build tree does not count as installed, and neither does an empty
    // path.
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
    DesktopSettings installedCopy(
        {permissions, {}, {}, &registry, QStringLiteral("/usr/bin/velmora-vrell"), {}, {}, {}});
    EXPECT_TRUE(installedCopy.canUseLoginItem());
    EXPECT_TRUE(installedCopy.setLoginItemEnabled(true));
    EXPECT_TRUE(registry.registered);
    EXPECT_TRUE(installedCopy.loginItemIsEnabled());
    // A refused change is reported as false and the item still reads as enabled, so the state
    // shown follows the registry and not the last request.
    registry.refuses = true;
    EXPECT_FALSE(installedCopy.setLoginItemEnabled(false));
    EXPECT_TRUE(installedCopy.loginItemIsEnabled());

    // An installed path alone is not enough: with no registry the login item is unavailable, and
    // turning it on fails.
    DesktopSettings withoutRegistry(
        {permissions, {}, {}, nullptr, QStringLiteral("/usr/bin/velmora-vrell"), {}, {}, {}});
    EXPECT_FALSE(withoutRegistry.canUseLoginItem());
    EXPECT_FALSE(withoutRegistry.setLoginItemEnabled(true));
    EXPECT_TRUE(withoutRegistry.inputDevices().empty());
}

TEST(DesktopSettings, AccessibilityIsGrantedOrDenied)
{
    FakePrivacyProbe probe;
    Permissions permissions(probe);
    DesktopSettings desktop({permissions, [&] { permissions.recheck(); }, {}, nullptr, {}, nullptr, {}, {}});
    probe.accessibility = false;
    desktop.recheckPermissions();
    EXPECT_EQ(desktop.accessibilityStatus(), PermissionStatus::Denied);
    // A recheck asks the desktop anew.
    const int questions = probe.accessibilityQuestions;
    // Only the probe's answer changes here, so Granted has to come from a new question. The
    // recheck and the status read after it ask exactly once between them.
    probe.accessibility = true;
    desktop.recheckPermissions();
    EXPECT_EQ(desktop.accessibilityStatus(), PermissionStatus::Granted);
    EXPECT_EQ(probe.accessibilityQuestions, questions + 1);
}

// Each part goes to the desktop's settings application where it installed
// that part; where nothing can be opened, the user is told so.
TEST(DesktopSettings, OpensTheDesktopsSettingsOrSaysTheyCannotBeOpened)
{
    QTemporaryDir folder;
    const QDir root(folder.path());
    root.mkpath(QStringLiteral("bin"));
    root.mkpath(QStringLiteral("share/applications"));
    const QString opened = root.filePath(QStringLiteral("opened"));
    QFile program(root.filePath(QStringLiteral("bin/gnome-control-center")));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    // Each start appends its arguments as one line. The shell is named by its full path and echo
    // is built into it, so the script runs although PATH holds this one folder.
    program.write("#!/bin/sh\necho \"$@\" >> '" + opened.toUtf8() + "'\n");
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Only these two panels get a desktop entry, so the microphone and reminders panes can be
    // opened below and accessibility cannot.
    for (const QString &panel : {QStringLiteral("sound"), QStringLiteral("online-accounts")}) {
        QFile entry(root.filePath(QStringLiteral("share/applications/gnome-%1-panel.desktop").arg(panel)));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Panel\nExec=gnome-control-center\n");
    }
    ScopedEnvironment environment;
    environment.set("PATH", root.filePath(QStringLiteral("bin")).toUtf8());
    environment.set("XDG_DATA_HOME", root.filePath(QStringLiteral("share")).toUtf8());
    // This folder is not created, which keeps the panels installed on the machine running the test
    // out of the search.
    environment.set("XDG_DATA_DIRS", root.filePath(QStringLiteral("none")).toUtf8());

    FakePrivacyProbe probe;
    Permissions permissions(probe);
    const auto systemSettings = PlatformServices::makeSystemSettings();
    QStringList told;
    DesktopSettings desktop({permissions,
                             {},
                             {},
                             nullptr,
                             {},
                             systemSettings.get(),
                             [&told](const QString &message) { told.append(message); },
                             {}});
    desktop.openSystemSettings(SystemSettingsPane::microphone);
    desktop.openSystemSettings(SystemSettingsPane::reminders);
    EXPECT_TRUE(told.isEmpty());
    const auto openedPanels = [&opened] {
        QFile file(opened);
        QStringList panels;
        // Until the program has run once there is no file, which reads as no panels.
        if (file.open(QIODevice::ReadOnly))
            panels = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The two lines come from separate processes, so their order is not fixed.
        panels.sort();
        return panels;
    };
    EXPECT_TRUE(waitForEvent([&] { return openedPanels().size() == 2; }));
    EXPECT_EQ(openedPanels(), (QStringList{QStringLiteral("online-accounts"), QStringLiteral("sound")}));

    desktop.openSystemSettings(SystemSettingsPane::accessibility);
    EXPECT_EQ(told, QStringList{DesktopSettings::unavailableText(SystemSettingsPane::accessibility)});
}

} // namespace
} // namespace vrell::testing
