/*
 * Runs the hub client against an HTTP server on the loopback interface and checks what reaches the
 * disk, which requests are sent and which kind of error a failure gives. The fixture registers a
 * listing and two files; a test replaces the routes it wants to go wrong, runs a download into a
 * temporary folder, then reads that folder and the server's request log. The listing names the
 * config before the weights, and a complete file survives a later failure, so config.json alone is
 * the usual remainder when the weights fail.
 */
#include "HubClient.h"
#include "LoopbackHttpServer.h"
#include "RunBlocking.h"
#include "ScopedEnvironment.h"
#include "WaitForEvent.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

using namespace vrell;
using vrell::testing::LoopbackHttpServer;
using vrell::testing::ScopedEnvironment;
using Reply = LoopbackHttpServer::Reply;
using namespace std::chrono_literals;

namespace {

const QString repository = QStringLiteral("velmora/parakeet-tdt-0.6b-v3");

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look alike here;
// filesOnDisk tells them apart.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A model repository on the loopback hub: a small config file and a large
// (LFS) weights file in a sub-folder.
class HubClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A switch set in the user's shell would otherwise make the downloads fail as Offline.
        environment.unset("HF_HUB_OFFLINE");
        ASSERT_TRUE(m_destination.isValid());
        // Filled before the listing and the reply are built, since both are computed from these
        // bytes. The values run from 0 to 250 and repeat only after 251 bytes (0, 31, 62 and so
        // on), so a block lost or shifted by less than that changes the digest.
        for (int index = 0; index < weights.size(); ++index)
            weights[index] = char(index * 31 % 251);
        // The directory entry must not be downloaded or counted as a file. Only the weights carry
        // an lfs block, whose oid is their real SHA-256; the hash mismatch and damaged file tests
        // depend on it.
        serveListing(QJsonArray{
            QJsonObject{{"type", "directory"}, {"path", "Encoder"}, {"oid", "d1"}, {"size", 0}},
            QJsonObject{{"type", "file"}, {"path", "config.json"}, {"oid", "c1"}, {"size", config.size()}},
            QJsonObject{{"type", "file"},
                        {"path", "Encoder/weights.bin"},
                        {"oid", "w1"},
                        {"size", weights.size()},
                        {"lfs", QJsonObject{{"oid", sha256(weights)}, {"size", weights.size()}, {"pointerSize", 134}}}},
        });
        serveFile("config.json", Reply::bytes(config));
        serveFile("Encoder/weights.bin", Reply::bytes(weights));
    }

    void serveListing(const QJsonArray &entries)
    {
        // The route is given without a query, yet it also answers the client's request, which ends
        // in ?recursive=true.
        server.route("GET", "/api/models/" + repository + "/tree/main", Reply::json(entries));
    }

    void serveFile(const QString &path, const Reply &reply)
    {
        // Registering a path again replaces the earlier reply, which is how tests swap a good file
        // for a failing one.
        server.route("GET", "/" + repository + "/resolve/main/" + path, reply);
    }

    // With no argument this is the temporary folder itself, the target handed to
    // downloadRepository.
    QString destination(const QString &path = {}) const { return m_destination.filePath(path); }

    // Every file below the destination, temporary ones included.
    QStringList filesOnDisk() const
    {
        QStringList files;
        // Hidden and system files are listed too, so a partial file left under a dotted name would
        // show up.
        QDirIterator iterator(m_destination.path(), QDir::Files | QDir::Hidden | QDir::System,
                              QDirIterator::Subdirectories);
        while (iterator.hasNext())
            files.append(QDir(m_destination.path()).relativeFilePath(iterator.next()));
        // The iterator promises no order. Sorting is case-sensitive, so Encoder/weights.bin comes
        // before config.json, the opposite of the listing.
        files.sort();
        return files;
    }

    HubError::Kind downloadFailure(HubClient &client)
    {
        // Only HubError is caught; another exception leaves the helper and fails the test.
        try {
            runBlocking(client.downloadRepository(repository, "main", destination()));
        } catch (const HubError &error) {
            return error.kind();
        }
        ADD_FAILURE() << "the download succeeded";
        // Reached only after a failure is recorded, so a test that expects Offline cannot pass by
        // this value.
        return HubError::Kind::Offline;
    }

    ScopedEnvironment environment;
    LoopbackHttpServer server;
    const QByteArray config = R"({"model":"parakeet"})";
    QByteArray weights = QByteArray(200000, '\0');

private:
    QTemporaryDir m_destination;
};

} // namespace

TEST_F(HubClientTest, DownloadsAWholeRepositoryWithProgress)
{
    HubClient client(server.baseUrl());
    QList<double> progress;
    // The empty filter selects every file in the listing.
    const QList<HubFile> files = runBlocking(client.downloadRepository(
        repository, "main", destination(), {}, [&](double fraction) { progress.append(fraction); }));

    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[1], (HubFile{"Encoder/weights.bin", weights.size(), sha256(weights)}));
    EXPECT_EQ(filesOnDisk(), (QStringList{"Encoder/weights.bin", "config.json"}));
    EXPECT_EQ(contentOf(destination("config.json")), config);
    EXPECT_EQ(contentOf(destination("Encoder/weights.bin")), weights);
    ASSERT_FALSE(progress.isEmpty());
    // Equal neighbours are allowed; only a step backwards fails.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);

    const auto requests = server.requests();
    // One listing and one request for each file: there is no separate request to ask for a size or
    // hash first.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].target, "/api/models/velmora/parakeet-tdt-0.6b-v3/tree/main?recursive=true");
    EXPECT_EQ(requests[1].path(), "/" + repository + "/resolve/main/config.json");
}

TEST_F(HubClientTest, KeepsCompleteFilesAndFetchesOnlyWhatIsWanted)
{
    HubClient client(server.baseUrl());
    QDir().mkpath(destination("Encoder"));
    QFile existing(destination("Encoder/weights.bin"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // The same bytes as on the hub, so both size and digest agree with the listing and nothing
    // needs fetching.
    existing.write(weights);
    existing.close();

    runBlocking(client.downloadRepository(repository, "main", destination()));
    runBlocking(client.downloadRepository(repository, "main", destination(),
                                          [](const HubFile &file) { return file.path == "config.json"; }));
    int weightRequests = 0;
    for (const auto &request : server.requests())
        weightRequests += request.path().endsWith("weights.bin");
    // The log covers both runs: the first had to recognise the complete file, the second also had
    // a filter that leaves it out.
    EXPECT_EQ(weightRequests, 0);
    EXPECT_EQ(contentOf(destination("config.json")), config);
}

TEST_F(HubClientTest, AKeptFileWithTheListedSizeButAnotherDigestIsFetchedAgain)
{
    HubClient client(server.baseUrl());
    // Counts over the server's whole log, so the number grows across downloads: 1 after the first,
    // 2 after the repair, and still 2 at the end.
    const auto weightRequests = [&] {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.path().endsWith("weights.bin");
        return count;
    };
    runBlocking(client.downloadRepository(repository, "main", destination()));
    ASSERT_EQ(weightRequests(), 1);

    QByteArray damaged = weights;
    // Inverting a byte always changes it and leaves the length alone. Here byte 100000 goes from
    // 150 to 105, so only the digest can reveal the damage.
    damaged[weights.size() / 2] = char(~damaged[weights.size() / 2]);
    QFile kept(destination("Encoder/weights.bin"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly | QIODevice::Truncate));
    kept.write(damaged);
    kept.close();
    runBlocking(client.downloadRepository(repository, "main", destination()));
    EXPECT_EQ(weightRequests(), 2);
    EXPECT_EQ(contentOf(destination("Encoder/weights.bin")), weights);

    runBlocking(client.downloadRepository(repository, "main", destination()));
    EXPECT_EQ(weightRequests(), 2) << "the good file is kept";
}

TEST_F(HubClientTest, FailedDownloadsLeaveNothingHalfWritten)
{
    QByteArray tampered = weights;
    // Byte 100 goes from 88 to 89 at the same length, so the transfer completes and fails only at
    // the digest.
    tampered[100] = char(tampered[100] + 1);
    const struct {
        const char *what;
        Reply reply;
        HubError::Kind expected;
    } cases[] = {
        {"redirect", Reply::redirect("http://127.0.0.1:1/elsewhere/weights.bin"), HubError::Kind::Refused},
        {"oversized body", Reply::bytes(weights + QByteArray(1024, 'x')), HubError::Kind::TooLarge},
        {"dropped connection", Reply::dropMidway(weights, 50000), HubError::Kind::Unreachable},
        {"hash mismatch", Reply::bytes(tampered), HubError::Kind::Corrupt},
        {"missing file", Reply::bytes("no", 404), HubError::Kind::NotFound},
        {"server error", Reply::bytes("busy", 503), HubError::Kind::Refused},
    };
    // The cases share one folder. config.json arrives in the first and stays, so a partial file
    // from any case would show in the list.
    for (const auto &testCase : cases) {
        HubClient client(server.baseUrl());
        serveFile("Encoder/weights.bin", testCase.reply);
        EXPECT_EQ(downloadFailure(client), testCase.expected) << testCase.what;
        EXPECT_EQ(filesOnDisk(), QStringList{"config.json"}) << testCase.what;
    }
}

TEST_F(HubClientTest, AFailedRedownloadKeepsTheFileThatWasThere)
{
    HubClient client(server.baseUrl());
    QDir().mkpath(destination("Encoder"));
    QFile older(destination("Encoder/weights.bin"));
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    // The size differs from the listed one, so the client has to fetch the file again instead of
    // keeping it.
    older.write("older, shorter weights");
    older.close();

    serveFile("Encoder/weights.bin", Reply::dropMidway(weights, 1000));
    EXPECT_EQ(downloadFailure(client), HubError::Kind::Unreachable);
    // This holds only if new bytes stay out of the final path until the transfer has succeeded.
    EXPECT_EQ(contentOf(destination("Encoder/weights.bin")), "older, shorter weights");
    EXPECT_EQ(filesOnDisk(), (QStringList{"Encoder/weights.bin", "config.json"}));
}

TEST_F(HubClientTest, ChecksTheHashTheHubAnnouncesInItsHeaders)
{
    // The entry has a size but no lfs block, which leaves the response header as the only source
    // of a digest.
    serveListing(QJsonArray{QJsonObject{{"type", "file"}, {"path", "model.bin"}, {"size", weights.size()}}});
    Reply announced = Reply::bytes(weights);
    // 64 hex digits have the form of a SHA-256, so the value is compared and found wrong. The
    // quotes belong to the ETag syntax and are not part of the digest.
    announced.headers.append({"X-Linked-Etag", "\"" + QByteArray(64, 'a') + "\""});
    serveFile("model.bin", announced);
    HubClient client(server.baseUrl());
    EXPECT_EQ(downloadFailure(client), HubError::Kind::Corrupt);
    EXPECT_TRUE(filesOnDisk().isEmpty());

    // The whole header list is replaced, so the wrong digest is not sent beside the right one.
    announced.headers = {{"X-Linked-Etag", "\"" + sha256(weights).toLatin1() + "\""}};
    serveFile("model.bin", announced);
    runBlocking(client.downloadRepository(repository, "main", destination()));
    EXPECT_EQ(contentOf(destination("model.bin")), weights);
}

TEST_F(HubClientTest, AStalledServerTimesOut)
{
    serveFile("Encoder/weights.bin", Reply::stall());
    HubClient client(server.baseUrl(), HubClient::Options{.timeout = 300ms});
    EXPECT_EQ(downloadFailure(client), HubError::Kind::TimedOut);
    EXPECT_EQ(filesOnDisk(), QStringList{"config.json"});
    // Released only after the checks, so the client must have given up by its own timeout.
    server.releaseStalled();
}

// Cancelling reaches the transfer itself: the download ends without waiting
// for the server, and the bytes received so far go with it.
TEST_F(HubClientTest, ACancelledDownloadEndsAtOnceAndLeavesNothingHalfWritten)
{
    // The config is 20 of 200020 bytes, about 0.0001 of the whole, so progress above 0.2 shows
    // that the weights are in transfer.
    serveFile("Encoder/weights.bin", Reply::holdMidway(weights, 50000));
    HubClient client(server.baseUrl());
    const CancellationToken token;
    double received = 0;
    bool cancelled = false;
    bool ended = false;
    auto run = [&]() -> QCoro::Task<void> {
        // Cancellation is told apart from other errors, but each path sets ended, so a wrong error
        // fails the test instead of leaving it to wait.
        try {
            auto downloading = client.downloadRepository(
                repository, "main", destination(), {}, [&received](double fraction) { received = fraction; }, token);
            co_await downloading;
        } catch (const CancelledError &) {
            cancelled = true;
        } catch (...) {
        }
        ended = true;
    };
    // A QCoro task starts when called. It is not run with runBlocking, because the test must go on
    // and cancel while the download is suspended.
    auto running = run();
    // A quarter of the bytes arrive before the server holds the rest.
    ASSERT_TRUE(vrell::testing::waitForEvent([&] { return received > 0.2 || ended; }));
    // If the download has already ended, it failed on its own and cancelling would prove nothing.
    ASSERT_FALSE(ended);
    token.cancel();
    ASSERT_TRUE(vrell::testing::waitForEvent([&] { return ended; }));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(filesOnDisk(), QStringList{"config.json"});
    server.releaseStalled();
}

TEST_F(HubClientTest, RefusesListingsThatLeaveTheFolder)
{
    // Besides parent and absolute paths, this covers empty and dot segments, a backslash, and a
    // leading colon, which Qt uses for paths into its resources.
    for (const char *path : {"../escape.bin", "/etc/passwd", "a//b", "a/./b", "a\\b", ":escape.bin", ":/escape.bin"}) {
        serveListing(QJsonArray{QJsonObject{{"type", "file"}, {"path", path}, {"size", 1}}});
        HubClient client(server.baseUrl());
        EXPECT_EQ(downloadFailure(client), HubError::Kind::UnsafePath) << path;
    }
    EXPECT_TRUE(filesOnDisk().isEmpty());

    // An entry without a path is a malformed listing, a different error from a path that is
    // refused.
    serveListing(QJsonArray{QJsonObject{{"type", "file"}, {"size", 1}}});
    HubClient client(server.baseUrl());
    EXPECT_EQ(downloadFailure(client), HubError::Kind::InvalidListing);
}

TEST_F(HubClientTest, RefusesListingsThatNeverEnd)
{
    const QString listingPath = "/api/models/" + repository + "/tree/main";
    const QJsonArray onePage{QJsonObject{{"type", "file"}, {"path", "config.json"}, {"size", config.size()}}};
    // Builds a valid page whose Link header names the next one, so a listing here can be refused
    // only for its paging.
    const auto pageLeadingTo = [&](const QByteArray &next) {
        Reply reply = Reply::json(onePage);
        reply.headers.append({"Link", "<" + server.baseUrl().toEncoded() + next + ">; rel=\"next\""});
        return reply;
    };
    std::atomic<int> pagesServed = 0;
    const struct {
        const char *name;
        LoopbackHttpServer::Handler handler;
    } cases[] = {
        {"a page that leads to itself",
         [&](const LoopbackHttpServer::Request &request) { return pageLeadingTo(request.target); }},
        {"two pages that lead to each other",
         [&](const LoopbackHttpServer::Request &request) {
             // The first request has no cursor and is sent to b, b leads to a, and a leads back to
             // b. Comparing a page only with the one before it would miss this loop.
             return pageLeadingTo(listingPath.toUtf8()
                                  + (request.target.endsWith("cursor=b") ? "?cursor=a" : "?cursor=b"));
         }},
        {"a new page every time",
         [&](const LoopbackHttpServer::Request &) {
             // The cursor runs 1, 2, 3 and so on, so no address repeats and only the page limit
             // can end the listing.
             return pageLeadingTo(listingPath.toUtf8() + "?cursor=" + QByteArray::number(++pagesServed));
         }},
    };
    for (const auto &listing : cases) {
        server.route("GET", listingPath, listing.handler);
        HubClient client(server.baseUrl(), HubClient::Options{.maxListingPages = 5});
        EXPECT_EQ(downloadFailure(client), HubError::Kind::InvalidListing) << listing.name;
    }
    // Three cases of at most five pages each. The limit also shows that no file is requested once
    // a listing is refused.
    EXPECT_LE(server.requests().size(), 3 * 5);
    EXPECT_TRUE(filesOnDisk().isEmpty());

    // Three entries fail under a limit of 2 and pass under a limit of 3, so the limit itself is
    // allowed. Repeated paths are counted and returned separately.
    const QJsonArray entries{onePage.first(), onePage.first(), onePage.first()};
    server.route("GET", listingPath, Reply::json(entries));
    HubClient client(server.baseUrl(), HubClient::Options{.maxListingEntries = 2});
    EXPECT_EQ(downloadFailure(client), HubError::Kind::InvalidListing);
    HubClient roomy(server.baseUrl(), HubClient::Options{.maxListingEntries = 3});
    EXPECT_EQ(runBlocking(roomy.listFiles(repository, "main")).size(), 3);
}

TEST_F(HubClientTest, TheOfflineSwitchStopsEveryRequest)
{
    environment.set("HF_HUB_OFFLINE", "1");
    HubClient client(server.baseUrl());
    EXPECT_EQ(downloadFailure(client), HubError::Kind::Offline);
    // Not even the listing may be requested.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(HubClientTest, TheInProcessOfflineSwitchStopsEveryRequestWhateverTheEnvironment)
{
    environment.unset("HF_HUB_OFFLINE");
    HubClient client(server.baseUrl());
    HubClient::setOffline(true);
    // The result is kept and checked only after the switch is off again. The switch is static, so
    // left on it would make later tests in this process fail as Offline.
    const HubError::Kind failure = downloadFailure(client);
    HubClient::setOffline(false);
    EXPECT_EQ(failure, HubError::Kind::Offline);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(HubClientTest, TakesItsEndpointFromTheEnvironment)
{
    // The endpoint has a path of its own, which must stay in front of the API path; the route
    // registered below answers only if it does.
    environment.set("HF_ENDPOINT", server.baseUrl().toEncoded() + "/api/local-models/hub");
    EXPECT_EQ(HubClient().endpoint(), QUrl(server.baseUrl().toString() + "/api/local-models/hub"));
    server.route("GET", "/api/local-models/hub/api/models/" + repository + "/tree/main", Reply::json(QJsonArray{}));
    // The temporary client lives until the end of the full expression, so it is still there while
    // runBlocking waits for the listing.
    EXPECT_TRUE(runBlocking(HubClient().listFiles(repository, "main")).isEmpty());
}
