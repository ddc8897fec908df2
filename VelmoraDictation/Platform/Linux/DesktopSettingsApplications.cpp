/*
 * Opens the desktop's own settings application at the page for a requested pane. candidates()
 * lists the commands known for the pane, and open() starts the first one whose program is on the
 * PATH and whose .desktop file is installed, leaving it to run on its own.
 */
#include "DesktopSettingsApplications.h"

#include <QProcess>
#include <QStandardPaths>
#include <vector>

namespace vrell {
namespace {

// A pane of a settings application: the program, its argument for the
// pane, and the .desktop file it installs for the pane.
struct PaneCommand {
    QString program;
    QString argument;
    QString desktopFile;
};

PaneCommand gnome(const QString &panel)
{
    return {QStringLiteral("gnome-control-center"), panel,
            QStringLiteral("gnome-") + panel + QStringLiteral("-panel.desktop")};
}

PaneCommand plasma(const QString &module)
{
    return {QStringLiteral("systemsettings"), module, module + QStringLiteral(".desktop")};
}

std::vector<PaneCommand> candidates(SystemSettingsPane pane)
{
    switch (pane) {
    case SystemSettingsPane::microphone:
        return {gnome(QStringLiteral("sound")), plasma(QStringLiteral("kcm_pulseaudio"))};
    case SystemSettingsPane::accessibility:
        // The panel is looked for under two names, and the first one installed is opened.
        return {gnome(QStringLiteral("accessibility")), gnome(QStringLiteral("universal-access")),
                plasma(QStringLiteral("kcm_access"))};
    case SystemSettingsPane::calendars:
    case SystemSettingsPane::reminders:
        return {gnome(QStringLiteral("online-accounts")), plasma(QStringLiteral("kcm_kaccounts"))};
    }
    return {};
}

} // namespace

bool DesktopSettingsApplications::open(SystemSettingsPane pane)
{
    for (const PaneCommand &command : candidates(pane)) {
        const QString program = QStandardPaths::findExecutable(command.program);
        // The program alone does not prove that it has the pane: for sound,
        // gnome-sound-panel.desktop must be found too.
        if (program.isEmpty()
            || QStandardPaths::locate(QStandardPaths::ApplicationsLocation, command.desktopFile).isEmpty())
            continue;
        if (QProcess::startDetached(program, {command.argument}))
            return true;
    }
    return false;
}

} // namespace vrell
