#include "LanguageModel/LanguageModelCache.h"
#include "HubClient.h"
#include "LanguageModel/HelperLanguageModel.h"
#include "LanguageModel/LocalMeetingCoachModel.h"
#include "LanguageModel/LocalMeetingSummaryModel.h"
#include "LoopbackModelHub.h"
#include "RewriteKeepingTimes.h"
#include "RunBlocking.h"
#include "TinyLanguageModel.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace vrell;
using vrell::testing::LoopbackHttpServer;
using vrell::testing::LoopbackModelHub;

namespace {

const QString repository = QStringLiteral("maker/tiny-instruct-GGUF");
const QString fileName = QStringLiteral("tiny-q4.gguf");
const QByteArray model(4096, 'm');

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Flips one byte in place: the size stays, the digest changes.
void damage(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(100));
    file.write("M");
}

void setModificationTime(const QString &path, const QDateTime &time)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

QDateTime modificationTime(const QString &path)
{
    QFile file(path);
    return file.fileTime(QFileDevice::FileModificationTime);
}

// The model repository with the model listed under `listedSha256` and
// served as `served`.
void serveListed(LoopbackHttpServer &server, const QString &listedSha256, const QByteArray &served)
{
    QJsonObject entry{{"type", "file"}, {"path", fileName}, {"oid", "blob"}, {"size", served.size()}};
    if (!listedSha256.isEmpty())
        entry.insert("lfs", QJsonObject{{"oid", listedSha256}, {"size", served.size()}});
    server.route("GET", "/api/models/" + repository + "/tree/main", LoopbackHttpServer::Reply::json(QJsonArray{entry}));
    server.route("GET", "/" + repository + "/resolve/main/" + fileName, LoopbackHttpServer::Reply::bytes(served));
}

} // namespace

TEST(LanguageModelCacheTest, InstalledOnlyAfterAVerifiedDownload)
{
    QTemporaryDir directory;
    LoopbackModelHub hub;
    hub.serve(repository, fileName, model);
    HubClient client(hub.server().baseUrl());
    LanguageModelCache cache(directory.filePath(QStringLiteral("Models/LanguageModel")), repository, fileName,
                             sha256(model));
    EXPECT_FALSE(cache.isInstalled());

    QList<double> progress;
    runBlocking(cache.download(client, [&progress](double fraction) { progress.append(fraction); }, {}));
    EXPECT_TRUE(cache.isInstalled());
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), 1.0);
    QFile file(cache.modelPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), model);
    file.close();

    // A second download finds it installed and fetches nothing.
    runBlocking(cache.download(client, {}, {}));
    EXPECT_EQ(hub.downloadsOf(repository, fileName), 1);

    // A file changed in size after its check no longer counts.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("x");
    file.close();
    EXPECT_FALSE(cache.isInstalled());
}

// A file of the right size but the wrong bytes is not the model, whether it
// changed while the application ran or before it started; the next download
// fetches it again.
TEST(LanguageModelCacheTest, ADamagedFileIsNotInstalledAndIsFetchedAgain)
{
    QTemporaryDir directory;
    LoopbackModelHub hub;
    hub.serve(repository, fileName, model);
    HubClient client(hub.server().baseUrl());
    const LanguageModelCache cache(directory.path(), repository, fileName, sha256(model));
    QFile placed(cache.modelPath());
    ASSERT_TRUE(placed.open(QIODevice::WriteOnly));
    placed.write(model);
    placed.close();
    EXPECT_TRUE(cache.isInstalled());

    // Changed in place while the application runs: another version of the file.
    const QDateTime checked = modificationTime(cache.modelPath());
    damage(cache.modelPath());
    setModificationTime(cache.modelPath(), checked.addSecs(1));
    EXPECT_FALSE(cache.isInstalled());

    // Damaged on disk between two runs, with nothing about the file to tell:
    // a new process hashes it before it is used.
    QFile::remove(cache.modelPath());
    runBlocking(LanguageModelCache(directory.path(), repository, fileName, sha256(model)).download(client, {}, {}));
    const QDateTime downloaded = modificationTime(cache.modelPath());
    damage(cache.modelPath());
    setModificationTime(cache.modelPath(), downloaded);
    LanguageModelCache nextRun(directory.path(), repository, fileName, sha256(model));
    EXPECT_FALSE(nextRun.isInstalled());

    runBlocking(nextRun.download(client, {}, {}));
    EXPECT_EQ(hub.downloadsOf(repository, fileName), 2);
    EXPECT_TRUE(nextRun.isInstalled());
}

// A check in the background answers the next question about the version of
// the file it read. A rewrite in place with the file's times set back is
// another version, for its change time: it is hashed again and refused.
TEST(LanguageModelCacheTest, ACheckInTheBackgroundAnswersForTheVersionItRead)
{
    QTemporaryDir directory;
    const LanguageModelCache cache(directory.path(), repository, fileName, sha256(model));
    QFile placed(cache.modelPath());
    ASSERT_TRUE(placed.open(QIODevice::WriteOnly));
    placed.write(model);
    placed.close();
    setModificationTime(cache.modelPath(), QDateTime::fromSecsSinceEpoch(1700000000));

    cache.checkInBackground();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(LanguageModelCache(cache).isInstalled());

    QByteArray damaged = model;
    damaged[100] = 'M';
    vrell::testing::rewriteKeepingTimes(cache.modelPath(), damaged);
    EXPECT_FALSE(LanguageModelCache(cache).isInstalled());
}

TEST(LanguageModelCacheTest, RefusesFilesThatDoNotMatchThePin)
{
    const QByteArray other = QByteArray(4096, 'o');
    const struct {
        const char *what;
        QString listed;
        QByteArray served;
        int fetches;
    } cases[] = {
        {"the hub lists another digest", sha256(other), other, 0},
        {"unlisted digest, other bytes", QString(), other, 1},
        {"the listed digest, other bytes", sha256(model), other, 1},
    };
    for (const auto &testCase : cases) {
        QTemporaryDir directory;
        LoopbackHttpServer server;
        serveListed(server, testCase.listed, testCase.served);
        HubClient client(server.baseUrl());
        LanguageModelCache cache(directory.path(), repository, fileName, sha256(model));
        EXPECT_THROW(runBlocking(cache.download(client, {}, {})), HubError) << testCase.what;
        EXPECT_FALSE(QFile::exists(cache.modelPath())) << testCase.what;
        EXPECT_FALSE(cache.isInstalled()) << testCase.what;
        EXPECT_TRUE(cache.lastDownloadFailed()) << testCase.what;
        int fetches = 0;
        for (const LoopbackHttpServer::Request &request : server.requests())
            fetches += request.path().endsWith(fileName) ? 1 : 0;
        EXPECT_EQ(fetches, testCase.fetches) << testCase.what;
    }

    // Without a pin nothing is ever installed.
    QTemporaryDir directory;
    LoopbackModelHub hub;
    hub.serve(repository, fileName, model);
    HubClient client(hub.server().baseUrl());
    LanguageModelCache unpinned(directory.path(), repository, fileName, QString());
    EXPECT_THROW(runBlocking(unpinned.download(client, {}, {})), HubError);
    EXPECT_EQ(hub.downloadsOf(repository, fileName), 0);
}

// After a failed download summaries and the coach say the model is
// unavailable instead of still preparing; a cancelled one is no failure, and
// preparing again retries.
TEST(LanguageModelCacheTest, AFailedDownloadMakesTheModelUnavailableUntilOneSucceeds)
{
    const vrell::testing::TinyLanguageModel tiny{QStringLiteral(VRELL_LANGUAGE_MODEL_GENERATOR)};
    ASSERT_TRUE(tiny.generated);
    QFile generated(tiny.modelPath());
    ASSERT_TRUE(generated.open(QIODevice::ReadOnly));
    const QByteArray bytes = generated.readAll();
    QTemporaryDir directory;
    const LanguageModelCache cache(directory.path(), repository, fileName, tiny.sha256());
    LanguageModelHelperClient client(
        vrell::testing::tinyHelperOptions(cache.modelPath(), QStringLiteral(VRELL_LANGUAGE_MODEL_HELPER)));
    HelperLanguageModel backend(cache, client);
    const LocalMeetingSummaryModel summaries(backend);
    const LocalMeetingCoachModel coach(backend);
    const MeetingSummaryAvailability preparing = MeetingSummaryAvailability::unavailable(
        QStringLiteral("Apple Intelligence is still preparing its local model. Try summarizing later; transcript and "
                       "export still work."));
    EXPECT_EQ(summaries.availability(), preparing);

    LoopbackHttpServer server;
    server.route("GET", "/api/models/" + repository + "/tree/main", LoopbackHttpServer::Reply::bytes("busy", 503));
    HubClient client503(server.baseUrl());
    LanguageModelCache download = cache;
    EXPECT_THROW(runBlocking(download.download(client503, {}, {})), HubError);
    EXPECT_EQ(summaries.availability(),
              MeetingSummaryAvailability::unavailable(
                  QStringLiteral("Apple Intelligence is currently unavailable; transcript and export still work.")));
    EXPECT_EQ(coach.availabilityMessage(),
              QStringLiteral("Apple Intelligence is unavailable. Meeting notes still work."));

    const CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(runBlocking(download.download(client503, {}, cancelled)), CancelledError);
    EXPECT_EQ(summaries.availability(), preparing);

    LoopbackModelHub hub;
    hub.serve(repository, fileName, bytes);
    HubClient working(hub.server().baseUrl());
    EXPECT_THROW(runBlocking(download.download(client503, {}, {})), HubError);
    runBlocking(download.download(working, {}, {}));
    EXPECT_EQ(summaries.availability(), MeetingSummaryAvailability::available());
    EXPECT_EQ(coach.availabilityMessage(), std::nullopt);
}
