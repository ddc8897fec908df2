/*
 * Drives the update feed client end to end against a loopback HTTP server, and its decoding and
 * version rules directly with no network. The helpers build one reference document and its
 * download URL from a site origin, so a case can alter a single thing and blame the result on it.
 * Feed refusals are compared by kind through feedErrorOf, while transport failures are expected to
 * surface as a different exception type. In the fetching tests the server must exist before the
 * document is built, because the download URL has to name that server's own origin.
 */
#include "BuildSettings.h"
#include "HttpClient.h"
#include "LoopbackHttpServer.h"
#include "RunBlocking.h"
#include "Support/Updater.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace vrell;
using vrell::testing::LoopbackHttpServer;

namespace {

// Used by the cases that decode or compare without a request. Tests that fetch take the loopback
// server's origin instead.
const QString origin = QStringLiteral("https://www.velmora.example");

// The decoder refuses a download URL for another site or another version, so both are parameters
// here. For version 2.0.0 the path is /downloads/velmora-vrell-2.0.0 followed by the suffix from
// the build settings.
QString downloadFor(const QString &siteOrigin, const QString &version)
{
    return siteOrigin + QStringLiteral("/downloads/velmora-vrell-") + version
        + QString::fromUtf8(BuildSettings::downloadArtefactSuffix);
}

// The version goes into both the version member and the download URL. A case with a malformed
// version therefore still has a matching URL, and the version's form is the only thing at fault.
QJsonObject feedDocument(const QString &siteOrigin, const QString &version = QStringLiteral("2.0.0"))
{
    return {{"schemaVersion", 1},
            {"version", version},
            {"minimumSystemVersion", "14.0"},
            {"downloadURL", downloadFor(siteOrigin, version)}};
}

// Brings a document to an exact byte count with trailing spaces, which JSON allows after the
// top-level value, so size is the only reason left to refuse it. The size must be no smaller than
// the compact document, since nothing is ever cut off.
QByteArray padded(const QJsonObject &document, qsizetype size)
{
    QByteArray body = QJsonDocument(document).toJson(QJsonDocument::Compact);
    body.append(QByteArray(size - body.size(), ' '));
    return body;
}

// An empty result means the work finished without throwing. Only FeedError is caught, so an
// HttpError or another exception leaves this helper and fails the test instead of passing for a
// feed error.
std::optional<Updater::FeedError::Kind> feedErrorOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const Updater::FeedError &error) {
        return error.kind();
    }
    return std::nullopt;
}

QString originOf(const QUrl &base)
{
    // Paths are appended with their own leading slash, so a slash kept here would double up in the
    // feed and download URLs.
    return base.toString(QUrl::StripTrailingSlash);
}

} // namespace

TEST(UpdateFeed, FetchesAndValidatesTheFeedWithoutCaching)
{
    LoopbackHttpServer server;
    const QString siteOrigin = originOf(server.baseUrl());
    // The route has to be in place before the fetch below, which runs to completion inside
    // runBlocking.
    server.route("GET", "/updates.json", LoopbackHttpServer::Reply::json(feedDocument(siteOrigin)));

    const Updater::Release release = runBlocking(Updater::fetchLatestRelease(siteOrigin));

    // The parentheses around the expected release are needed: the preprocessor would otherwise
    // split the braced list at its commas into extra macro arguments.
    EXPECT_EQ(release, (Updater::Release{1, "2.0.0", "14.0", QUrl(downloadFor(siteOrigin, "2.0.0"))}));
    // Stops the test here if nothing arrived, because first() must not be called on an empty list.
    ASSERT_EQ(server.requests().size(), 1);
    const auto request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/updates.json");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Cache-Control"), "no-cache, no-store");
    EXPECT_TRUE(request.header("Cookie").isEmpty());
}

TEST(UpdateFeed, CapsTheBodyAtSixteenKilobytesWithAndWithoutContentLength)
{
    // The limit is inclusive: 16 * 1024 = 16384 bytes pass and 16385 do not. Both sizes run with
    // and without a declared length, since a reply without Content-Length can only be measured
    // while its body is read.
    const struct {
        qsizetype size;
        bool declaresLength;
        bool accepted;
    } cases[] = {
        {16384, true, true},
        {16385, true, false},
        {16384, false, true},
        {16385, false, false},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(::testing::Message()
                     << testCase.size << (testCase.declaresLength ? " with" : " without") << " Content-Length");
        LoopbackHttpServer server;
        const QString siteOrigin = originOf(server.baseUrl());
        // Built inside the loop because each pass has a new server, and the document must name
        // that server's origin to be accepted.
        const QByteArray body = padded(feedDocument(siteOrigin), testCase.size);
        server.route("GET", "/updates.json",
                     testCase.declaresLength ? LoopbackHttpServer::Reply::bytes(body, 200, "application/json")
                                             : LoopbackHttpServer::Reply::unsized(body, "application/json"));
        const auto error = feedErrorOf([&] { runBlocking(Updater::fetchLatestRelease(siteOrigin)); });
        if (testCase.accepted)
            EXPECT_EQ(error, std::nullopt);
        else
            EXPECT_EQ(error, Updater::FeedError::Kind::ResponseTooLarge);
    }
}

TEST(UpdateFeed, RefusesRedirectsAndOtherStatuses)
{
    // Each reply must end as InvalidResponse. The 204 row shows that a success status other than
    // 200 is refused for its status, rather than its empty body being reported as an invalid
    // release.
    const struct {
        const char *name;
        LoopbackHttpServer::Reply reply;
    } cases[] = {
        {"301 to another path", LoopbackHttpServer::Reply::redirect("/elsewhere.json", 301)},
        {"404", LoopbackHttpServer::Reply::bytes("missing", 404)},
        {"500", LoopbackHttpServer::Reply::bytes("broken", 500)},
        {"204", LoopbackHttpServer::Reply::bytes("", 204)},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LoopbackHttpServer server;
        const QString siteOrigin = originOf(server.baseUrl());
        server.route("GET", "/updates.json", testCase.reply);
        // A good document waits at the redirect's target, so a client that followed the 301 would
        // succeed and be caught by the expectations below.
        server.route("GET", "/elsewhere.json", LoopbackHttpServer::Reply::json(feedDocument(siteOrigin)));
        EXPECT_EQ(feedErrorOf([&] { runBlocking(Updater::fetchLatestRelease(siteOrigin)); }),
                  Updater::FeedError::Kind::InvalidResponse);
        // One request in total proves that the redirect was not followed and that the error
        // statuses were not retried.
        EXPECT_EQ(server.requests().size(), 1);
    }
}

TEST(UpdateFeed, PassesTransportFailuresThrough)
{
    QString closedOrigin;
    {
        // The server lives only for this block. Its address outlives it, which leaves an origin
        // where nothing of this test is listening any more.
        LoopbackHttpServer server;
        closedOrigin = originOf(server.baseUrl());
    }
    // A failed connection keeps its HttpError type instead of being turned into a FeedError, so
    // callers have to handle both.
    EXPECT_THROW(runBlocking(Updater::fetchLatestRelease(closedOrigin)), HttpError);
}

TEST(UpdateFeed, ValidatesEveryMemberOfTheDocument)
{
    // Inserting under an existing key replaces its value and a new key is added, which is how the
    // release notes row gets its extra member.
    const auto with = [](const QString &key, const QJsonValue &value) {
        QJsonObject document = feedDocument(origin);
        document.insert(key, value);
        return QJsonDocument(document).toJson();
    };
    // Takes one member out of the otherwise good document, to show that its absence alone is
    // enough for a refusal.
    const auto without = [](const QString &key) {
        QJsonObject document = feedDocument(origin);
        document.remove(key);
        return QJsonDocument(document).toJson();
    };
    // Version rows rebuild the whole document so that the URL follows the version, while the rows
    // using the lambdas change one member and leave the rest alone. In the row past 64 bits the
    // last part is 2^63, one more than a signed 64-bit integer can hold.
    const struct {
        const char *name;
        QByteArray body;
        bool valid;
    } cases[] = {
        {"the reference document", QJsonDocument(feedDocument(origin)).toJson(), true},
        {"release notes are ignored", with("releaseNotes", "Faster."), true},
        {"three-part minimum", with("minimumSystemVersion", "14.2.1"), true},
        {"version with two parts", QJsonDocument(feedDocument(origin, "2.0")).toJson(), false},
        {"version with a leading zero", QJsonDocument(feedDocument(origin, "2.00.0")).toJson(), false},
        {"version with four parts", QJsonDocument(feedDocument(origin, "1.2.3.4")).toJson(), false},
        {"version with a letter", QJsonDocument(feedDocument(origin, "1.2.x")).toJson(), false},
        {"version with an empty part", QJsonDocument(feedDocument(origin, "1..3")).toJson(), false},
        {"version with a v", QJsonDocument(feedDocument(origin, "v1.2.3")).toJson(), false},
        {"version with a space", QJsonDocument(feedDocument(origin, " 1.2.3")).toJson(), false},
        {"version past 64 bits", QJsonDocument(feedDocument(origin, "1.2.9223372036854775808")).toJson(), false},
        {"one-part minimum", with("minimumSystemVersion", "14"), false},
        {"download for another version", with("downloadURL", downloadFor(origin, "1.9.0")), false},
        {"download on another site", with("downloadURL", downloadFor("https://elsewhere.example", "2.0.0")), false},
        {"schema version 2", with("schemaVersion", 2), false},
        {"schema version as text", with("schemaVersion", "1"), false},
        {"version as a number", with("version", 2), false},
        {"missing download", without("downloadURL"), false},
        {"missing minimum", without("minimumSystemVersion"), false},
        {"not JSON", "{\"schemaVersion\": 1,", false},
        {"an array", "[]", false},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto error = feedErrorOf([&] { Updater::decodeRelease(testCase.body, origin); });
        // Every refusal in the table has the same kind, whether the text is not JSON, is not an
        // object, or has a member of the wrong type or value.
        EXPECT_EQ(error, testCase.valid ? std::nullopt : std::optional(Updater::FeedError::Kind::InvalidRelease));
    }
    // The decoder applies the size limit itself, not just the fetch. These 16385 spaces are not
    // JSON either, so getting ResponseTooLarge shows that the size is checked before parsing.
    EXPECT_EQ(feedErrorOf([] { Updater::decodeRelease(QByteArray(16385, ' '), origin); }),
              Updater::FeedError::Kind::ResponseTooLarge);
}

// The two kinds for bad content share one text, so the message cannot tell them apart and code
// that needs the difference must use kind().
TEST(UpdateFeed, ErrorsCarryTheirFixedTexts)
{
    EXPECT_EQ(Updater::FeedError(Updater::FeedError::Kind::InvalidResponse).message(),
              "Velmora Vrell could not retrieve its update information. Try again later.");
    EXPECT_EQ(Updater::FeedError(Updater::FeedError::Kind::ResponseTooLarge).message(),
              "Velmora Vrell received invalid update information. Try again later.");
    EXPECT_EQ(Updater::FeedError(Updater::FeedError::Kind::InvalidRelease).message(),
              "Velmora Vrell received invalid update information. Try again later.");
}

TEST(UpdateFeed, ComparesVersionsNumerically)
{
    // Parts compare as numbers, so 1.9.0 comes before 1.10.0 although text order says otherwise.
    // Missing parts count as zero, which makes 1.2 and 1.2.0 equal: neither is less. A part that
    // is not a number also counts as zero and keeps its place, so 1.x.3 stays below 1.0.4. A beta
    // suffix does not put 2.0.0 below itself.
    const struct {
        const char *a;
        const char *b;
        bool less;
    } cases[] = {
        {"1.0.0", "1.0.1", true},
        {"v1.9.0", "v1.10.0", true},
        {"2.0.0", "1.9.9", false},
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1.2.3", "1.2.3", false},
        {"2.0.0-beta.1", "2.0.0", false},
        {"1..2", "1.2.1", true},
        {"1.x.3", "1.0.4", true},
        {" v1.0.0v ", "1.0.1", true},
        {"+1.0.0", "1.0.1", true},
        {"", "0.0.1", true},
        {"0.0.0", "", false},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(::testing::Message() << testCase.a << " < " << testCase.b);
        EXPECT_EQ(Updater::semverLess(testCase.a, testCase.b), testCase.less);
    }
}

TEST(UpdateFeed, ChecksTheMinimumSystemVersionStrictly)
{
    // A minimum that is not well formed refuses even system 99.0.0, so a value that cannot be read
    // never counts as met. The third part matters too: 14.2.1 refuses 14.2.0 and accepts 14.2.1.
    const struct {
        const char *minimum;
        Updater::SystemVersion system;
        bool compatible;
    } cases[] = {
        {"14.0", {14, 0, 0}, true},    {"14.0", {15, 1, 2}, true},   {"14.0", {13, 6, 9}, false},
        {"14.2.1", {14, 2, 0}, false}, {"14.2.1", {14, 2, 1}, true}, {"fourteen", {99, 0, 0}, false},
        {"14", {99, 0, 0}, false},     {"014.0", {99, 0, 0}, false},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.minimum);
        // Built directly, not decoded, because decodeRelease would refuse a minimum such as "14"
        // before isCompatible could see it.
        const Updater::Release release{1, "2.0.0", testCase.minimum, QUrl(downloadFor(origin, "2.0.0"))};
        EXPECT_EQ(Updater::isCompatible(release, testCase.system), testCase.compatible);
    }
}

TEST(UpdateFeed, ReportsTheBuildsVersionAndTheRunningSystem)
{
    EXPECT_EQ(Updater::currentVersion(), QString::fromUtf8(BuildSettings::applicationVersion));
    EXPECT_EQ(Updater::feedURL(origin), QUrl("https://www.velmora.example/updates.json"));
    // The major number depends on the machine running the test, so only its being positive can be
    // expected.
    EXPECT_GT(Updater::runningSystemVersion().major, 0);
}
