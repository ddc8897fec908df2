/*
 * Checks when the pair of diarization model files may be handed out, using a hub on the loopback
 * interface that counts requests and downloads. A file needs a digest to be measured against: a
 * pin given by the caller, the one recorded when it was fetched, or the one in the hub's listing.
 * The fixture serves both models and builds the subject over a folder in the state directory, so
 * successive calls within a test share what is on disk and the hub's counts.
 */
#include "SpeakerSeparation/DiarizationModels.h"
#include "HubClient.h"
#include "LoopbackModelHub.h"
#include "RunBlocking.h"
#include "SpeakerSeparation/DiarizerError.h"
#include "StateDirectoryTest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vrell;
using vrell::testing::LoopbackModelHub;

namespace {

const QString segmentationRepository = QStringLiteral("tests/segmentation");
const QString embeddingRepository = QStringLiteral("tests/embedding");
const QString segmentationFile = QStringLiteral("model.onnx");
const QString embeddingFile = QStringLiteral("embedding.onnx");

// Gives 64 lowercase hexadecimal digits, the form in which pins and reported digests are compared.
QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Makes the parent folders first and replaces existing content, so it serves both to place a file
// by hand and to alter a fetched one.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Expected digests of the two models; left at their defaults, the models have no pin.
struct Pins {
    QString segmentation;
    QString embedding;
};

class DiarizerModelsTest : public vrell::testing::StateDirectoryTest {
protected:
    void SetUp() override
    {
        StateDirectoryTest::SetUp();
        hub.serve(segmentationRepository, segmentationFile, segmentation);
        // A file nobody asks for, so that a test can see that a listed file is not fetched merely
        // for being in the repository.
        hub.serve(segmentationRepository, QStringLiteral("README.md"), "about");
        hub.serve(embeddingRepository, embeddingFile, embedding);
        hub.useAsEndpoint();
    }

    DiarizationModels models(const Pins &pins = {}) const
    {
        return DiarizationModels({segmentationRepository, segmentationFile, pins.segmentation},
                                 {embeddingRepository, embeddingFile, pins.embedding}, folder());
    }

    QString folder() const { return QDir(stateDirectory()).filePath("Diarization"); }
    QString segmentationPath() const { return folder() + "/segmentation/model.onnx"; }
    QString embeddingPath() const { return folder() + "/embedding/embedding.onnx"; }

    DiarizationModelFiles ensure(const DiarizationModels &subject, bool allowDownloads,
                                 std::function<void(double)> onProgress = {})
    {
        // A new client for each call, so nothing it might remember carries over to the next.
        HubClient client(hub.server().baseUrl());
        return runBlocking(subject.ensure(client, allowDownloads, std::move(onProgress), {}));
    }

    // The DiarizerError text of a failed ensure, or empty when it succeeded.
    QString failureOf(const DiarizationModels &subject, bool allowDownloads)
    {
        // Only DiarizerError counts as a refusal; another exception passes through and fails the
        // test.
        try {
            ensure(subject, allowDownloads);
        } catch (const DiarizerError &error) {
            return error.message();
        }
        return {};
    }

    int downloads() const
    {
        return hub.downloadsOf(segmentationRepository, segmentationFile)
            + hub.downloadsOf(embeddingRepository, embeddingFile);
    }

    LoopbackModelHub hub;
    const QByteArray segmentation = QByteArray(3000, 's');
    const QByteArray embedding = QByteArray(5000, 'e');
    // Must stay below the two byte arrays: members are initialised in order of declaration, and
    // these digests are computed from them.
    const Pins pins{sha256(segmentation), sha256(embedding)};
};

TEST_F(DiarizerModelsTest, WithoutPinsFetchesTheListedFilesOnceAndHandsThemOutWithTheListedDigests)
{
    std::vector<double> progress;
    const DiarizationModelFiles files = ensure(models(), true, [&](double value) { progress.push_back(value); });

    EXPECT_EQ(files.segmentation, segmentationPath());
    EXPECT_EQ(files.embedding, embeddingPath());
    EXPECT_EQ(files.segmentationSha256, pins.segmentation);
    EXPECT_EQ(files.embeddingSha256, pins.embedding);
    EXPECT_TRUE(files.matchDigests());
    EXPECT_FALSE(QFile::exists(folder() + "/segmentation/README.md"));
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    // Present with the digest recorded when fetched: nothing is fetched or
    // listed again, even with downloads off.
    const auto requests = hub.server().requests().size();
    // A new subject with downloads off must give the same result, and the unchanged request count
    // rules out a listing as well as a download.
    EXPECT_EQ(ensure(models(), false), files);
    EXPECT_EQ(hub.server().requests().size(), requests);
    EXPECT_EQ(downloads(), 2);
}

TEST_F(DiarizerModelsTest, AFileChangedAfterItWasFetchedIsNeitherHandedOutNorKept)
{
    const DiarizationModelFiles files = ensure(models(), true);
    // The same length as the original 5000 bytes, so only the digest can tell the two apart.
    writeFile(files.embedding, QByteArray(5000, 'x'));
    EXPECT_FALSE(files.matchDigests());
    EXPECT_FALSE(failureOf(models(), false).isEmpty());

    // Only the altered file is fetched again: the embedding reaches two downloads and the
    // segmentation stays at one.
    EXPECT_EQ(ensure(models(), true), files);
    EXPECT_EQ(hub.downloadsOf(embeddingRepository, embeddingFile), 2);
    EXPECT_EQ(hub.downloadsOf(segmentationRepository, segmentationFile), 1);
    // The digests are compared with the files as they are now, so the same object that failed
    // above matches again.
    EXPECT_TRUE(files.matchDigests());
}

TEST_F(DiarizerModelsTest, HandPlacedFilesAreTrustedOnlyWithAKnownDigest)
{
    writeFile(segmentationPath(), segmentation);
    writeFile(embeddingPath(), embedding);
    // Neither a pin nor a listing vouches for them yet.
    EXPECT_FALSE(failureOf(models(), false).isEmpty());
    // Pinned, they serve without the hub.
    EXPECT_EQ(failureOf(models(pins), false), QString());
    // The listing vouches for them: kept, not fetched.
    EXPECT_EQ(failureOf(models(), true), QString());
    EXPECT_EQ(downloads(), 0);
}

TEST_F(DiarizerModelsTest, RefusalsLeaveNoUsableModel)
{
    struct Case {
        const char *name;
        Pins pins;
        bool allowDownloads;
    };
    // In the last case the segmentation pin agrees with the hub, yet that model is not fetched
    // either: one mismatch stops the pair before any download.
    const std::vector<Case> cases{
        {"downloads off", {}, false},
        {"downloads off with pins", pins, false},
        {"the hub lists other bytes than pinned", {pins.segmentation, sha256("other")}, true},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        QDir(folder()).removeRecursively();
        EXPECT_FALSE(failureOf(models(item.pins), item.allowDownloads).isEmpty());
        // The hub's counts run on across the cases, so zero here also covers the earlier ones.
        EXPECT_EQ(downloads(), 0);
        EXPECT_FALSE(QFile::exists(embeddingPath()));
    }
}

} // namespace
