#include "LanguageModel/LanguageModelCache.h"
#include "HubClient.h"
#include "LoopbackModelHub.h"
#include "RunBlocking.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vrell;
using vrell::testing::LoopbackHttpServer;
using vrell::testing::LoopbackModelHub;

namespace {

const QString repository = QStringLiteral("maker/tiny-instruct-GGUF");
const QString fileName = QStringLiteral("tiny-q4.gguf");

} // namespace

TEST(LanguageModelCacheTest, InstalledOnlyAfterAVerifiedDownload)
{
    QTemporaryDir directory;
    const QByteArray model(4096, 'm');
    LoopbackModelHub hub;
    hub.serve(repository, fileName, model);
    HubClient client(hub.server().baseUrl());
    LanguageModelCache cache(directory.filePath(QStringLiteral("Models/LanguageModel")), repository, fileName);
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

TEST(LanguageModelCacheTest, RefusesFilesWithoutADigestOrThatDoNotMatchIt)
{
    QTemporaryDir directory;
    LanguageModelCache cache(directory.path(), repository, fileName);

    LoopbackHttpServer server;
    server.route("GET", "/api/models/" + repository + "/tree/main",
                 LoopbackHttpServer::Reply::json(
                     QJsonArray{QJsonObject{{"type", "file"}, {"path", fileName}, {"oid", "blob"}, {"size", 5}}}));
    server.route("GET", "/" + repository + "/resolve/main/" + fileName, LoopbackHttpServer::Reply::bytes("model"));
    HubClient unannounced(server.baseUrl());
    EXPECT_THROW(runBlocking(cache.download(unannounced, {}, {})), HubError);
    EXPECT_FALSE(QFile::exists(cache.modelPath()));

    const QByteArray announced = QCryptographicHash::hash("other", QCryptographicHash::Sha256).toHex();
    server.route("GET", "/api/models/" + repository + "/tree/main",
                 LoopbackHttpServer::Reply::json(QJsonArray{
                     QJsonObject{{"type", "file"},
                                 {"path", fileName},
                                 {"oid", "blob"},
                                 {"size", 5},
                                 {"lfs", QJsonObject{{"oid", QString::fromLatin1(announced)}, {"size", 5}}}}}));
    HubClient mismatched(server.baseUrl());
    EXPECT_THROW(runBlocking(cache.download(mismatched, {}, {})), HubError);
    EXPECT_FALSE(QFile::exists(cache.modelPath()));
    EXPECT_FALSE(cache.isInstalled());
}
