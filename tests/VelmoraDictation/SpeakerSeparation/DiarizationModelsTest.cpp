#include "SpeakerSeparation/DiarizationModels.h"
#include "HubClient.h"
#include "LoopbackModelHub.h"
#include "RunBlocking.h"
#include "SpeakerSeparation/DiarizerError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vrell;
using vrell::testing::LoopbackModelHub;

namespace {

const QString repository = QStringLiteral("velmora/speaker-diarization-onnx");
const QString segmentationFile = QStringLiteral("segmentation.onnx");
const QString embeddingFile = QStringLiteral("embedding.onnx");

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class DiarizerModelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        hub.serve(repository, segmentationFile, segmentation);
        hub.serve(repository, embeddingFile, embedding);
        hub.serve(repository, QStringLiteral("README.md"), "about");
        hub.useAsEndpoint();
    }

    DiarizationModels models(DiarizationModels::Pins pins) const
    {
        return DiarizationModels(repository, segmentationFile, embeddingFile, pins, folder.filePath("Diarization"));
    }

    // The DiarizerError text of a failed ensure, or empty when it succeeded.
    QString failureOf(const DiarizationModels &subject, bool allowDownloads)
    {
        HubClient client(hub.server().baseUrl());
        try {
            runBlocking(subject.ensure(client, allowDownloads, {}, {}));
        } catch (const DiarizerError &error) {
            return error.message();
        }
        return {};
    }

    QTemporaryDir folder;
    LoopbackModelHub hub;
    const QByteArray segmentation = QByteArray(3000, 's');
    const QByteArray embedding = QByteArray(5000, 'e');
    const DiarizationModels::Pins pins{sha256(segmentation), sha256(embedding)};
};

TEST_F(DiarizerModelsTest, FetchesThePinnedFilesOnceAndHandsThemOut)
{
    HubClient client(hub.server().baseUrl());
    std::vector<double> progress;
    const DiarizationModelFiles files = runBlocking(
        models(pins).ensure(client, true, [&](double value) { progress.push_back(value); }, {}));

    EXPECT_EQ(files.segmentation, folder.filePath("Diarization/segmentation.onnx"));
    EXPECT_EQ(files.embedding, folder.filePath("Diarization/embedding.onnx"));
    EXPECT_EQ(files.segmentationSha256, pins.segmentationSha256);
    EXPECT_TRUE(files.matchPins());
    EXPECT_FALSE(QFile::exists(folder.filePath("Diarization/README.md")));
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    // Present and matching: nothing is fetched again, even with downloads off.
    runBlocking(models(pins).ensure(client, false, {}, {}));
    EXPECT_EQ(hub.downloadsOf(repository, segmentationFile), 1);
    EXPECT_EQ(hub.downloadsOf(repository, embeddingFile), 1);
}

TEST_F(DiarizerModelsTest, AFileThatDoesNotMatchItsPinIsFetchedAgain)
{
    writeFile(folder.filePath("Diarization/segmentation.onnx"), QByteArray(3000, 'x'));
    EXPECT_EQ(failureOf(models(pins), true), QString());
    EXPECT_EQ(hub.downloadsOf(repository, segmentationFile), 1);
    EXPECT_TRUE(models(pins).files().matchPins());
}

TEST_F(DiarizerModelsTest, RefusalsLeaveNoUsableModel)
{
    struct Case {
        const char *name;
        DiarizationModels::Pins pins;
        bool allowDownloads;
        int downloads;
    };
    const std::vector<Case> cases{
        {"no pins in this build", {}, true, 0},
        {"downloads off", pins, false, 0},
        {"hub serves other bytes than pinned", {pins.segmentationSha256, sha256("other")}, true, 1},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        QDir(folder.filePath("Diarization")).removeRecursively();
        const int before = hub.downloadsOf(repository, embeddingFile);
        EXPECT_FALSE(failureOf(models(item.pins), item.allowDownloads).isEmpty());
        EXPECT_EQ(hub.downloadsOf(repository, embeddingFile) - before, item.downloads);
        EXPECT_FALSE(QFile::exists(folder.filePath("Diarization/embedding.onnx")));
        EXPECT_FALSE(models(item.pins).files().matchPins());
    }
}

} // namespace
