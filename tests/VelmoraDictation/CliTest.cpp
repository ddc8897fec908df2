/*
 * Checks the command-line interface along two routes: runExecutable starts the built program and
 * collects its exit status and both output streams, while other tests call CLI directly with
 * string streams and an origin of their choice for the update feed. The direct route is what lets
 * the update tests answer from a loopback server. The tests seed settings under the fixture's
 * configuration folder before a command runs and afterwards look there and in the state directory
 * for what it left behind. Settings reach the child only through files and the environment, so
 * both must be ready before it starts.
 */
#include "App/CLI.h"
#include "BuildSettings.h"
#include "JsonWriter.h"
#include "LoopbackHttpServer.h"
#include "ScopedEnvironment.h"
#include "StateDirectoryTest.h"
#include "Support/DefaultsDomains.h"
#include "WaitScale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <sstream>

using namespace vrell;

namespace {

// The status stays at -1 when the program gave no usable exit code. No test expects a negative
// status, so such a run fails the status check that follows it instead of passing with empty
// output.
struct ProcessRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The default argument is evaluated anew on each call, so the child gets the environment as it
// stands at that moment, including variables a test has just changed in its own process.
ProcessRun runExecutable(const QStringList &arguments,
                         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VRELL_EXECUTABLE), arguments);
    // The wait also fails when the program could not be started at all. On a timeout the early
    // return destroys the QProcess, which kills a child that is still running, so no process
    // outlives the test.
    if (!process.waitForFinished(vrell::testing::scaledMilliseconds(60000)))
        return {};
    // The exit code means something only after a normal exit; a crash is turned into -1 so that a
    // leftover number cannot pass for a real answer.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// Both refusals are compared byte for byte, final newline included, so a change of wording in the
// program has to be made here as well.
const QByteArray developmentRefusal =
    "This command is only available in development builds. Sign in to Velmora Vrell to dictate.\n";
const QByteArray previewRefusal =
    "UI preview is only available in development builds. Open Velmora Vrell to sign in.\n";

// The two classes add nothing to the base fixture. Separate names put the self-test runs into a
// suite of their own, which a gtest filter can pick or leave out.
class CliTest : public vrell::testing::StateDirectoryTest { };
class SelfTestCommand : public vrell::testing::StateDirectoryTest { };

} // namespace

// The rows also fix which flag wins when several are given. The first one decides, so "--version
// --doctor" prints the version with status 0, but --preview is refused wherever it stands:
// "--version --preview" gives status 2 and no version. Flags are case-sensitive, as "--Version"
// shows.
TEST_F(CliTest, AnswersEveryFlagWithItsTextAndStatus)
{
    const QByteArray version = QByteArray(BuildSettings::applicationVersion) + "\n";
    const struct {
        QStringList arguments;
        int status;
        QByteArray out;
        QByteArray err;
    } cases[] = {
        {{"--version"}, 0, version, ""},
        {{"--version", "--doctor"}, 0, version, ""},
        {{"--Version"}, 2, "", "unknown flag --Version\n"},
        {{"--frobnicate", "x"}, 2, "", "unknown flag --frobnicate\n"},
        {{"--"}, 2, "", "unknown flag --\n"},
        {{"--transcribe"}, 2, "", developmentRefusal},
        {{"--transcribe-live"}, 2, "", developmentRefusal},
        {{"--simulate-hold"}, 2, "", developmentRefusal},
        {{"--inject", "hello"}, 2, "", developmentRefusal},
        {{"--preview"}, 2, "", previewRefusal},
        {{"--version", "--preview"}, 2, "", previewRefusal},
        {{"-v", "--preview"}, 2, "", previewRefusal},
    };
    for (const auto &testCase : cases) {
        // All rows share the same three checks, so the trace is what tells which arguments a
        // failure belongs to.
        SCOPED_TRACE(testCase.arguments.join(' ').toStdString());
        const ProcessRun run = runExecutable(testCase.arguments);
        EXPECT_EQ(run.status, testCase.status);
        // Both streams are checked on each row: an answer must leave standard error empty, and a
        // refusal must leave standard output empty so that a script reading it gets nothing.
        EXPECT_EQ(run.out, testCase.out);
        EXPECT_EQ(run.err, testCase.err);
    }
    // Nothing of the refusals touched the state directory.
    EXPECT_FALSE(QFileInfo::exists(stateDirectory()));
}

// A missing argument takes the same path as an unknown flag: status 2 and a message on the error
// stream, with no flag name between the space and the newline.
TEST_F(CliTest, WithoutAnArgumentAnswersUnknownFlag)
{
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(CLI(out, err, QStringLiteral("https://www.velmora.example")).run({}), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "unknown flag \n");
}

// Three of the six reported settings are written here first, with values that differ from what an
// untouched installation reports; the other three are left unset and must still appear. Comparing
// the whole settings object means that a setting added to the report needs a line here too.
TEST_F(CliTest, DoctorPrintsSortedJsonAboutThisInstallation)
{
    {
        const auto suite = DefaultsDomains::openSuite(defaultsSuite());
        suite->setValue(QStringLiteral("onboardingComplete"), true);
        suite->setValue(QStringLiteral("microphoneUID"), QStringLiteral("usb-microphone"));
        suite->setValue(QStringLiteral("liveTyping"), true);
        // The child is another process and can see only what has reached the disk, so the save has
        // to succeed, and the suite is released at the end of this block, before the program
        // starts.
        ASSERT_TRUE(DefaultsDomains::save(*suite));
    }
    const ProcessRun run = runExecutable({"--doctor"});
    ASSERT_EQ(run.status, 0) << run.err.constData();

    QJsonParseError error;
    // The whole of standard output has to be one JSON document. A stray log line before or after
    // it would be a parse error, so this also keeps standard output free of anything but the
    // report.
    const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.constData();
    const QJsonObject report = document.object();
    // The project's writer sorts every object's keys: the same bytes back means sorted.
    EXPECT_EQ(JsonWriter::write(report, JsonWriter::Layout::Pretty).trimmed(), run.out.trimmed());

    // QJsonObject returns its keys sorted whatever the order in the text, so this line checks only
    // which keys exist. The order in the output is covered by the byte comparison before it.
    EXPECT_EQ(report.keys(), (QStringList{"inputDevices", "model", "paths", "permissions", "settings", "version"}));
    EXPECT_EQ(report["version"].toString(), BuildSettings::applicationVersion);
    EXPECT_EQ(report["paths"].toObject(), (QJsonObject{{"stateDir", stateDirectory()}}));
    EXPECT_EQ(report["model"].toObject().keys(), QStringList{"downloaded"});
    // Whether a model is present, which devices exist and what has been granted differ between
    // machines, so from here on the types and the permitted words are checked rather than fixed
    // values. The microphone has a third answer that accessibility does not have.
    EXPECT_TRUE(report["model"]["downloaded"].isBool());
    EXPECT_TRUE(report["inputDevices"].isArray());
    const QJsonObject permissions = report["permissions"].toObject();
    EXPECT_EQ(permissions.keys(), (QStringList{"accessibility", "microphone"}));
    EXPECT_TRUE(QStringList({"granted", "denied"}).contains(permissions["accessibility"].toString()));
    EXPECT_TRUE(QStringList({"granted", "denied", "notDetermined"}).contains(permissions["microphone"].toString()));
    EXPECT_EQ(report["settings"].toObject(),
              (QJsonObject{
                  {"hotkey", "Left ⌥"},
                  {"launchAtLogin", false},
                  {"microphoneUID", "usb-microphone"},
                  {"onboardingComplete", true},
                  {"liveTyping", true},
                  {"handsFree", true},
              }));
}

// Nothing is seeded here, so the report has to come from defaults. Asking for a report must not
// write those defaults back: neither the named suite nor the device-wide one may have a file
// afterwards.
TEST_F(CliTest, DoctorLeavesAFreshInstallationWithoutSettingsFiles)
{
    const QString settingsFolder = configDirectory() + "/Velmora Dictation";
    const ProcessRun run = runExecutable({"--doctor"});
    ASSERT_EQ(run.status, 0) << run.err.constData();
    const QJsonObject settings = QJsonDocument::fromJson(run.out).object()["settings"].toObject();
    // Output that failed to parse would give an empty object, in which onboardingComplete also
    // reads as false. The hotkey text is the check that catches this.
    EXPECT_EQ(settings["hotkey"].toString(), QStringLiteral("Left ⌥"));
    EXPECT_FALSE(settings["onboardingComplete"].toBool());
    EXPECT_FALSE(QFileInfo::exists(settingsFolder + "/" + defaultsSuite() + ".json"));
    EXPECT_FALSE(QFileInfo::exists(settingsFolder + "/" + DefaultsDomains::deviceSuiteName() + ".json"));
}

TEST_F(CliTest, DoctorCannotTellTheMicrophoneWithoutASoundServer)
{
    // The variable has to be set before runExecutable is called, because the child's environment
    // is copied at the call. With no server at that path the doctor must still finish with status
    // 0 and answer "notDetermined" rather than claim a grant or a denial.
    vrell::testing::ScopedEnvironment environment;
    environment.set("PULSE_SERVER", "unix:/nonexistent/vrell-no-sound-server");
    const ProcessRun run = runExecutable({"--doctor"});
    ASSERT_EQ(run.status, 0) << run.err.constData();
    const QJsonObject report = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(report["permissions"]["microphone"].toString(), "notDetermined") << run.out.constData();
}

// With no microphone stored, the report says "default" instead of leaving the value empty. The
// extra --selftest shows again that the first flag decides: the second is neither run nor
// mentioned.
TEST_F(CliTest, DoctorNamesTheDefaultMicrophoneWhenNoneIsChosen)
{
    const ProcessRun run = runExecutable({"--doctor", "--selftest"});
    ASSERT_EQ(run.status, 0);
    const QJsonObject report = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(report["settings"]["microphoneUID"].toString(), "default");
    EXPECT_FALSE(run.out.contains("selftest"));
}

// The version is what decides first and the system requirement second. Version 99.0.0 with minimum
// 1.0 is offered with its link, the same version with minimum 9999.0 yields only the requirement,
// and an equal or older version counts as up to date. All four end with status 0, so the status
// does not tell whether an update exists.
TEST_F(CliTest, UpdateCheckSaysWhatTheFeedOffers)
{
    vrell::testing::LoopbackHttpServer server;
    // The paths appended later begin with a slash, so the one at the end of the base address is
    // removed to avoid a double slash in the links that are compared as text.
    const QString origin = server.baseUrl().toString(QUrl::StripTrailingSlash);
    const auto document = [&](const QString &version, const QString &minimum) {
        return QJsonObject{
            {"schemaVersion", 1},
            {"version", version},
            {"minimumSystemVersion", minimum},
            {"downloadURL", origin + "/downloads/velmora-vrell-" + version + BuildSettings::downloadArtefactSuffix}};
    };
    // Taken from the build settings so that "the same" stays equal to the running version when
    // that version is raised.
    const std::string running = BuildSettings::applicationVersion;
    const struct {
        const char *name;
        QJsonObject feed;
        std::string out;
    } cases[] = {
        {"newer", document("99.0.0", "1.0"),
         "Velmora Vrell 99.0.0 is available: "
             + (origin + "/downloads/velmora-vrell-99.0.0" + BuildSettings::downloadArtefactSuffix).toStdString()
             + "\nQuit Vrell, replace it in Applications, then reopen it.\n"},
        {"newer for a newer system", document("99.0.0", "9999.0"),
         "Velmora Vrell 99.0.0 requires macOS 9999.0 or later.\n"},
        {"the same", document(QString::fromStdString(running), "1.0"),
         "Velmora Vrell " + running + " is up to date.\n"},
        {"older", document("0.0.1", "1.0"), "Velmora Vrell " + running + " is up to date.\n"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each pass answers the same path with another feed, so the route has to be set before the
        // command runs.
        server.route("GET", "/updates.json", vrell::testing::LoopbackHttpServer::Reply::json(testCase.feed));
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(CLI(out, err, origin).run({"--update-check"}), 0);
        EXPECT_EQ(out.str(), testCase.out);
        EXPECT_EQ(err.str(), "");
    }
}

// A redirect to a path with no route and a 200 reply whose object lacks the feed's fields are
// different failures, yet the user gets one message for both. It goes to standard error with
// status 1, and standard output stays empty.
TEST_F(CliTest, UpdateCheckReportsAnyFailureOnStandardError)
{
    vrell::testing::LoopbackHttpServer server;
    const QString origin = server.baseUrl().toString(QUrl::StripTrailingSlash);
    const std::string message = "Couldn’t check for Velmora Vrell updates. Check your connection and try again.\n";
    for (const auto &reply : {vrell::testing::LoopbackHttpServer::Reply::redirect("/moved.json", 301),
                              vrell::testing::LoopbackHttpServer::Reply::bytes("{}", 200)}) {
        server.route("GET", "/updates.json", reply);
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(CLI(out, err, origin).run({"--update-check"}), 1);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), message);
    }

    // The built executable asks the product site, which does not exist here.
    const ProcessRun run = runExecutable({"--update-check"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, QByteArray::fromStdString(message));
}

// The labels are compared as an ordered list, so a check that is added, dropped, renamed or moved
// in the self-test has to be changed here in the same place.
TEST_F(SelfTestCommand, RunsEveryCheckInAPrivateFolder)
{
    const ProcessRun run = runExecutable({"--selftest"});
    ASSERT_EQ(run.status, 0) << run.out.constData();

    const QList<QByteArray> lines = run.out.split('\n');
    QStringList okLabels;
    for (const QByteArray &line : lines) {
        // The prefix is "ok" and two spaces, four bytes in all, so mid(4) leaves the bare label:
        // "ok  history: clear" becomes "history: clear".
        if (line.startsWith("ok  "))
            okLabels.append(QString::fromUtf8(line.mid(4)));
    }
    const QStringList expected{
        "hotkey: modifier down begins",
        "hotkey: release after hold commits",
        "hotkey: short tap cancels",
        "hotkey: esc while held cancels",
        "hotkey: release after Escape does not restart",
        "hotkey: double-press locks hands-free",
        "hotkey: taps ignored while locked",
        "hotkey: esc finishes hands-free",
        "hotkey: hands-free off means double-press never locks",
        "hotkey: regular key begins",
        "hotkey: regular key commits",
        "hotkey: other keys ignored",
        "hotkey: codable round-trip",
        "history: append order",
        "history: persisted + reloaded",
        "history: clear",
        "history: limit enforced",
        "injector: text staged",
        "injector: clipboard restored",
        "livetyper: diff rewinds to divergence",
        "livetyper: grapheme backspaces",
        "livetyper: tracks text, freeze stops edits",
        "updater: patch compare",
        "updater: no lexicographic trap",
        "updater: not less",
        "doctor: runs",
        "settings: round-trip",
    };
    EXPECT_EQ(okLabels, expected);
    EXPECT_FALSE(run.out.contains("FAIL "));
    EXPECT_TRUE(run.out.endsWith("\n\nselftest passed\n"));

    // The doctor's report sits between checks 25 and 26 and names the work folder.
    const qsizetype reportStart = run.out.indexOf("ok  updater: not less\n")
        + qsizetype(strlen("ok  updater: not less\n"));
    // The cut starts after the newline of one label and ends where the next "ok" begins, which
    // leaves only the report's JSON to parse.
    const qsizetype reportEnd = run.out.indexOf("ok  doctor: runs");
    const QJsonObject report = QJsonDocument::fromJson(run.out.mid(reportStart, reportEnd - reportStart)).object();
    const QString workFolder = report["paths"]["stateDir"].toString();
    // The rest of the folder's name is not fixed, so only its beginning is compared. The folder
    // must differ from the state directory, which keeps the self-test away from real data, and
    // must be gone once the process has ended.
    EXPECT_TRUE(QFileInfo(workFolder).fileName().startsWith("velmora-dictation-selftest-")) << workFolder.toStdString();
    EXPECT_NE(workFolder, stateDirectory());
    EXPECT_FALSE(QFileInfo::exists(workFolder));

    // The user's history and the self-test's own suite are gone or never made.
    EXPECT_FALSE(QFileInfo::exists(stateDirectory() + "/history.json"));
    // Listing a folder that does not exist gives an empty list, so this holds both when the
    // suite's file was removed and when the folder was never made.
    const QStringList leftovers = QDir(configDirectory() + "/Velmora Dictation")
                                      .entryList({"velmora-dictation-selftest-*"}, QDir::Files);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(", ").toStdString();
}

// The temporary path points at an ordinary file, so no folder can be created inside it. Only the
// four history checks are listed as failed; the run carries on to its summary and ends with status
// 1.
TEST_F(SelfTestCommand, FailsWhenItsWorkFolderCannotBeMade)
{
    const QString notAFolder = temporaryPath("tmp-is-a-file");
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Changed only in the copy handed to the child; the test process keeps its own temporary
    // folder.
    environment.insert("TMPDIR", notAFolder);
    const QFileInfo root(QStringLiteral("/"));
    const QFile::Permissions rootPermissions = root.permissions();
    // Joining "/history.json" to an empty folder path would name a file in the root of the file
    // system. The root's permissions and the presence of that file are noted before the run and
    // compared after it, so a file that was already there does not fail the test.
    const bool strayBefore = QFileInfo::exists("/history.json");

    const ProcessRun run = runExecutable({"--selftest"}, environment);
    EXPECT_EQ(run.status, 1) << run.out.constData();
    EXPECT_TRUE(run.out.contains("FAIL history: append order"));
    EXPECT_TRUE(run.out.contains("\nselftest FAILED: history: append order, history: persisted + reloaded, "
                                 "history: clear, history: limit enforced\n"))
        << run.out.constData();
    // A new QFileInfo is needed because one object may keep the values it has read; asking the
    // earlier one could simply return the permissions from before the run.
    EXPECT_EQ(QFileInfo(QStringLiteral("/")).permissions(), rootPermissions);
    EXPECT_EQ(QFileInfo::exists("/history.json"), strayBefore);
    EXPECT_FALSE(QFileInfo::exists(stateDirectory() + "/history.json"));
}

// Two grades of trouble are told apart. A settings file that is too large is put aside and the
// report is still made with status 0 and a notice on standard error; when neither suite can be
// used there is no report, only a reason and status 1.
TEST_F(CliTest, DoctorCopesWithAnOversizedSettingsFileAndExplainsAFailure)
{
    const QString suiteFile = configDirectory() + "/Velmora Dictation/" + defaultsSuite() + ".json";
    // QFile does not create missing folders, so the settings folder has to exist before the file
    // is written by hand below.
    DefaultsDomains::openSuite(defaultsSuite());
    {
        QFile file(suiteFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 17 * 1024 * 1024 is 17,825,792 bytes of blanks. The block's end closes the file, so the
        // full size is on disk before the child reads it.
        file.write(QByteArray(17 * 1024 * 1024, ' '));
    }
    const ProcessRun oversized = runExecutable({"--doctor"});
    EXPECT_EQ(oversized.status, 0) << oversized.err.constData();
    EXPECT_TRUE(QJsonDocument::fromJson(oversized.out).isObject());
    EXPECT_TRUE(oversized.err.contains("moved aside")) << oversized.err.constData();

    // Neither the named suite nor the device-wide one can be used.
    QFile::remove(suiteFile);
    // QFile::link does not replace an existing file, hence the removal before each link. Nothing
    // in this test creates the target, so both settings paths are links that lead nowhere.
    ASSERT_TRUE(QFile::link(temporaryPath("elsewhere.json"), suiteFile));
    const QString deviceFile = configDirectory() + "/Velmora Dictation/" + DefaultsDomains::deviceSuiteName() + ".json";
    QFile::remove(deviceFile);
    ASSERT_TRUE(QFile::link(temporaryPath("elsewhere.json"), deviceFile));
    const ProcessRun refused = runExecutable({"--doctor"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(refused.err.startsWith("The doctor report could not be made: ")) << refused.err.constData();
    // "Success" is how glibc words error number 0. A message ending in it would mean that the real
    // reason was lost before the text was put together.
    EXPECT_FALSE(refused.err.trimmed().endsWith("Success")) << refused.err.constData();
}
