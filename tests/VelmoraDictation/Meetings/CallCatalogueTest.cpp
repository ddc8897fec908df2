/*
 * Pins down the catalogue of meeting applications, its JSON form, the comparison of the values
 * built on it and the table that maps Linux processes to it. The catalogue's bundle identifiers
 * are the common key: Linux executables, application ids and sandbox ids are translated into them,
 * so the rest of the program deals with one set of names. A change to the catalogue has to be made
 * in the expected list here too.
 */
#include "Meetings/LinuxMeetingAppIdentities.h"
#include "Meetings/MeetingApp.h"
#include "Meetings/MeetingDetectedCall.h"
#include "Meetings/ProcessReading.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <algorithm>

namespace vrell {
namespace {

TEST(CallCatalogue, ListsTheTwelveApplicationsInOrder)
{
    using enum MeetingApp::Kind;
    // Teams and Webex each appear twice under one name, so only the bundle identifier tells
    // entries apart, not the name.
    const std::vector<MeetingApp> expected{
        {"us.zoom.xos", "Zoom", native},
        {"com.microsoft.teams", "Microsoft Teams", native},
        {"com.microsoft.teams2", "Microsoft Teams", native},
        {"com.apple.FaceTime", "FaceTime", native},
        {"com.tinyspeck.slackmacgap", "Slack", native},
        {"com.hnc.Discord", "Discord", native},
        {"com.webex.meetingmanager", "Webex", native},
        {"com.cisco.webexmeetingsapp", "Webex", native},
        {"com.google.Chrome", "Google Chrome", browser},
        {"com.apple.Safari", "Safari", browser},
        {"org.mozilla.firefox", "Firefox", browser},
        {"company.thebrowser.Browser", "Arc", browser},
    };
    EXPECT_EQ(MeetingApp::catalog(), expected);
    const auto &catalog = MeetingApp::catalog();
    EXPECT_EQ(std::count_if(catalog.begin(), catalog.end(), [](const MeetingApp &app) { return app.kind == native; }),
              8);
    EXPECT_EQ(catalog.front().id(), "us.zoom.xos");
}

TEST(CallCatalogue, EncodesToJsonAndBack)
{
    for (const auto &app : MeetingApp::catalog()) {
        const QJsonObject object = app.toJson();
        // QJsonObject gives its keys in sorted order, so the list is alphabetical and says nothing
        // about the order of writing.
        EXPECT_EQ(object.keys(), QStringList({"bundleID", "kind", "name"}));
        EXPECT_EQ(object.value("kind").toString(), app.kind == MeetingApp::Kind::native ? "native" : "browser");
        // Goes through text and back, so the test covers what a reader of stored JSON would get
        // and not just the object in memory.
        const auto reread = QJsonDocument::fromJson(QJsonDocument(object).toJson()).object();
        EXPECT_EQ(MeetingApp::fromJson(reread), app);
    }
}

TEST(CallCatalogue, RefusesJsonWithAnUnknownKindOrAMissingKey)
{
    // An unknown kind gives no application at all instead of falling back to native or browser.
    const QJsonObject unknownKind{{"bundleID", "us.zoom.xos"}, {"name", "Zoom"}, {"kind", "phone"}};
    EXPECT_EQ(MeetingApp::fromJson(unknownKind), std::nullopt);
    const QJsonObject noName{{"bundleID", "us.zoom.xos"}, {"kind", "native"}};
    EXPECT_EQ(MeetingApp::fromJson(noName), std::nullopt);
}

TEST(CallCatalogue, ComparesApplicationsReadingsAndCallsByEveryField)
{
    const MeetingApp zoom = MeetingApp::catalog().front();
    MeetingApp renamed = zoom;
    // Only the name differs, the identifier stays, so equality has to look beyond the identifier.
    renamed.name = "Zoom Workplace";
    EXPECT_NE(zoom, renamed);

    EXPECT_NE((ProcessReading{"us.zoom.xos", 10, true, false}), (ProcessReading{"us.zoom.xos", 11, true, false}));
    EXPECT_EQ((ProcessReading{"us.zoom.xos", 10, true, false}), (ProcessReading{"us.zoom.xos", 10, true, false}));

    const QUuid epoch = QUuid::createUuid();
    const MeetingDetectedCall first{epoch, 1, zoom};
    const MeetingDetectedCall same{epoch, 1, zoom};
    EXPECT_EQ(first, same);
    // Equal calls must hash alike, or a hashed container would fail to find one by the other.
    EXPECT_EQ(qHash(first), qHash(same));
    // From here each call differs from the first in one field alone: the number, the epoch, then
    // the application's name.
    EXPECT_NE(first, (MeetingDetectedCall{epoch, 2, zoom}));
    EXPECT_NE(first, (MeetingDetectedCall{QUuid::createUuid(), 1, zoom}));
    EXPECT_NE(first, (MeetingDetectedCall{epoch, 1, renamed}));
}

TEST(CallCatalogue, MatchesLinuxProcessesToCatalogueIdentifiers)
{
    struct Case {
        // Holds the executable's name, the application id and the sandbox id, in that order; an
        // empty string means not known.
        LinuxProcessIdentity process;
        std::optional<QString> bundleID;
    };
    const std::vector<Case> cases{
        {{"zoom", "", ""}, "us.zoom.xos"},
        {{"", "", "us.zoom.Zoom"}, "us.zoom.xos"},
        {{"Discord", "", ""}, "com.hnc.Discord"},
        {{"", "com.discordapp.Discord.desktop", ""}, "com.hnc.Discord"},
        {{"slack", "", ""}, "com.tinyspeck.slackmacgap"},
        {{"teams", "", ""}, "com.microsoft.teams"},
        {{"CiscoCollabHost", "", ""}, "com.webex.meetingmanager"},
        {{"chrome", "", ""}, "com.google.Chrome"},
        {{"firefox-esr", "", ""}, "org.mozilla.firefox"},
        {{"bwrap", "", "org.mozilla.firefox"}, "org.mozilla.firefox"},
        // The sandbox's id outranks an executable name that says otherwise.
        {{"zoom", "", "com.slack.Slack"}, "com.tinyspeck.slackmacgap"},
        {{"paplay", "", ""}, std::nullopt},
        {{"", "", ""}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LinuxMeetingAppIdentities::bundleID(c.process), c.bundleID) << c.process.binary.toStdString();
}

TEST(CallCatalogue, LinuxTableNamesOnlyCatalogueApplications)
{
    const auto &catalog = MeetingApp::catalog();
    for (const auto &entry : LinuxMeetingAppIdentities::table()) {
        // A row with a mistyped identifier would turn a known process into an application the
        // catalogue does not have, so each row is looked up.
        EXPECT_TRUE(std::any_of(catalog.begin(), catalog.end(), [&](const MeetingApp &app) {
            return app.bundleID == entry.bundleID;
        })) << entry.bundleID.toStdString();
    }
}

} // namespace
} // namespace vrell
