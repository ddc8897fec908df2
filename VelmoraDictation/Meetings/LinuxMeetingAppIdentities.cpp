/*
 * Finds the catalogue identifier of a Linux process by looking its three names up in a fixed
 * table. Each kind of name gets its own pass over the whole table, from Flatpak id to desktop id
 * to executable name, and the first match ends the search.
 */
#include "LinuxMeetingAppIdentities.h"

namespace vrell {
namespace {

bool listed(const QStringList &names, const QString &name)
{
    // An empty name means the process did not give one, so it must not match anything.
    return !name.isEmpty() && names.contains(name, Qt::CaseInsensitive);
}

// Desktop ids arrive with or without their file suffix.
QString withoutDesktopSuffix(QString id)
{
    // The suffix has eight characters: "us.zoom.Zoom.desktop" becomes "us.zoom.Zoom", the form the
    // table holds.
    if (id.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive))
        id.chop(8);
    return id;
}

} // namespace

const std::vector<LinuxMeetingAppIdentities::Entry> &LinuxMeetingAppIdentities::table()
{
    // The three lists are filled by position as executables, desktop ids, Flatpak ids; swapping
    // two of them still compiles but matches the wrong names. The table is built on the first call
    // and lives until exit, so the returned reference stays valid.
    static const std::vector<Entry> entries{
        {QStringLiteral("us.zoom.xos"),
         {QStringLiteral("zoom"), QStringLiteral("zoom.real")},
         {QStringLiteral("Zoom"), QStringLiteral("us.zoom.Zoom")},
         {QStringLiteral("us.zoom.Zoom")}},
        {QStringLiteral("com.microsoft.teams"), {QStringLiteral("teams")}, {QStringLiteral("teams")}, {}},
        {QStringLiteral("com.tinyspeck.slackmacgap"),
         {QStringLiteral("slack")},
         {QStringLiteral("slack"), QStringLiteral("com.slack.Slack")},
         {QStringLiteral("com.slack.Slack")}},
        {QStringLiteral("com.hnc.Discord"),
         {QStringLiteral("discord"), QStringLiteral("Discord")},
         {QStringLiteral("discord"), QStringLiteral("com.discordapp.Discord")},
         {QStringLiteral("com.discordapp.Discord")}},
        {QStringLiteral("com.webex.meetingmanager"),
         {QStringLiteral("CiscoCollabHost"), QStringLiteral("webex")},
         {QStringLiteral("webex")},
         {}},
        {QStringLiteral("com.google.Chrome"),
         {QStringLiteral("chrome"), QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable")},
         {QStringLiteral("google-chrome"), QStringLiteral("com.google.Chrome")},
         {QStringLiteral("com.google.Chrome")}},
        {QStringLiteral("org.mozilla.firefox"),
         {QStringLiteral("firefox"), QStringLiteral("firefox-esr"), QStringLiteral("firefox-bin")},
         {QStringLiteral("firefox"), QStringLiteral("firefox-esr"), QStringLiteral("org.mozilla.firefox")},
         {QStringLiteral("org.mozilla.firefox")}},
    };
    return entries;
}

std::optional<QString> LinuxMeetingAppIdentities::bundleID(const LinuxProcessIdentity &process)
{
    const QString desktopID = withoutDesktopSuffix(process.desktopID);
    for (const auto &entry : table()) {
        if (listed(entry.flatpakIDs, process.flatpakID))
            return entry.bundleID;
    }
    // Separate passes let a stronger name in a late entry beat a weaker one in an early entry:
    // desktop id "firefox" with executable "zoom" and no Flatpak id gives org.mozilla.firefox,
    // although the Zoom entry comes first.
    for (const auto &entry : table()) {
        if (listed(entry.desktopIDs, desktopID))
            return entry.bundleID;
    }
    for (const auto &entry : table()) {
        if (listed(entry.binaries, process.binary))
            return entry.bundleID;
    }
    return std::nullopt;
}

} // namespace vrell
