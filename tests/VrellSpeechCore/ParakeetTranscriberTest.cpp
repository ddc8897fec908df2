/*
 * Tests the Parakeet engine from its model file to its transcriptions, with a tiny model and a
 * model hub served on the local machine. An engine takes its first state from the files in its
 * folder, becomes ready through prepare, which may download, and only then transcribes or opens
 * streaming sessions. The tests count the hub's downloads or requests to tell a file that was
 * reused from one that was fetched. The word rule tests need neither model nor hub.
 */
#include "ParakeetTranscriber.h"
#include "EngineTestSupport.h"
#include "HubClient.h"
#include "LoopbackModelHub.h"
#include "ModelGateway.h"
#include "ModelRepositories.h"
#include "ScopedEnvironment.h"
#include "TinyModels.h"
#include "TranscriberError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>

using namespace vrell;
using namespace vrell::testing;

namespace {

const QString repository = QString::fromUtf8(ModelRepositories::parakeetRepository);
const QString modelFile = QString::fromUtf8(ModelRepositories::parakeetModelFile);

class ParakeetTranscriberTest : public StateDirectoryTest {
protected:
    void SetUp() override
    {
        StateDirectoryTest::SetUp();
        // The gateway writes its endpoint at the first call in a process.
        environment.preserve("HF_ENDPOINT");
        // This uses up the one write, so it has to come before the hub puts its own address in the
        // variable. A first call made later would replace that address and lead the engine away
        // from the local hub.
        ModelGateway::configure();
        hub.useAsEndpoint();
        folder = temporaryPath("parakeet");
    }

    // Each call builds a new engine over the same folder, so what one engine leaves on disk is all
    // that the next one knows of it.
    std::shared_ptr<ParakeetTranscriber> engine(bool allowDownload = true)
    {
        return std::make_shared<ParakeetTranscriber>(folder, allowDownload);
    }

    // A model placed this way is accepted by an engine that may not download, unlike one merely
    // written to the folder, which has no recorded digest.
    void placeModel(const QByteArray &bytes = TinyModels::parakeet())
    {
        TinyModels::place(QDir(folder).filePath(modelFile), bytes);
    }

    // Downloads are off, so preparation can succeed only with the file just placed.
    std::shared_ptr<ParakeetTranscriber> readyEngine()
    {
        placeModel();
        auto transcriber = engine(false);
        runBlocking(transcriber->prepare({}));
        return transcriber;
    }

    ScopedEnvironment environment;
    LoopbackModelHub hub;
    QString folder;
};

ParakeetTokenTiming token(const char *text, double start, double end)
{
    return {QString::fromUtf8(text), 0, start, end, 0.9f};
}

} // namespace

TEST(ParakeetWordRule, JoinsPiecesIntoWordsAndSkipsBlanks)
{
    // The mark U+2581 opens a new word and a piece without it continues the current one. "wor"
    // (0.5 to 0.7) and "ld" (0.7 to 0.9) thus become "world" from 0.5 to 0.9: the start of the
    // first piece and the end of the last. The blank after them does not stretch the word.
    const QList<ParakeetWord> words = ParakeetModel::wordTimings({token("\u2581Hello", 0.0, 0.4),
                                                                  token("\u2581wor", 0.5, 0.7), token("ld", 0.7, 0.9),
                                                                  token("<blank>", 0.9, 1.0)});
    EXPECT_EQ(words, (QList<ParakeetWord>{{"Hello", 0.0, 0.4}, {"world", 0.5, 0.9}}));
}

TEST(ParakeetWordRule, EdgeCases)
{
    struct Case {
        const char *name;
        std::vector<ParakeetTokenTiming> tokens;
        QList<ParakeetWord> words;
    };
    // A plain leading space separates words just as the mark does. A word with nothing but white
    // space after its mark is dropped, rather than kept as an empty entry or joined to the next
    // word.
    const std::vector<Case> cases = {
        {"no tokens", {}, {}},
        {"leading piece starts a word", {token("ab", 0, 1), token("c", 1, 2)}, {{"abc", 0, 2}}},
        {"space marks a boundary", {token(" x", 0, 1), token(" y", 1, 2)}, {{"x", 0, 1}, {"y", 1, 2}}},
        {"pad and empty skipped", {token("<pad>", 0, 1), token("", 1, 2), token("\u2581z", 2, 3)}, {{"z", 2, 3}}},
        {"blank word dropped", {token("\u2581", 0, 1), token("\u2581\t", 1, 2), token("\u2581q", 2, 3)}, {{"q", 2, 3}}},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(ParakeetModel::wordTimings(testCase.tokens), testCase.words) << testCase.name;
}

TEST(ParakeetWordRule, TranscriptionKeepsLibraryValuesAndWordSegments)
{
    // The confidence of 0.75 differs from the 0.9 of each token, so the result shows that it is
    // taken from the recognition and not worked out from the pieces. The text likewise keeps its
    // leading space, while the segment has none.
    ParakeetRecognition recognition{" hello", 0.75f, 1.5, 0.2, {token("\u2581hel", 0.1, 0.3), token("lo", 0.3, 0.5)}};
    const Transcription transcription = ParakeetTranscriber::makeTranscription(recognition);
    EXPECT_EQ(transcription.text, " hello");
    EXPECT_FLOAT_EQ(transcription.confidence, 0.75f);
    EXPECT_DOUBLE_EQ(transcription.audioDuration, 1.5);
    EXPECT_EQ(transcription.segments, (QList<TranscriptionSegment>{{"hello", 0.1, 0.5, "word"}}));
    EXPECT_FALSE(transcription.languageCode.has_value());

    recognition.tokens.clear();
    EXPECT_TRUE(ParakeetTranscriber::makeTranscription(recognition).segments.isEmpty());
}

TEST_F(ParakeetTranscriberTest, EngineWithFilesIsLoadingButNotReadyUntilPrepared)
{
    placeModel();
    auto transcriber = engine();
    // Finding the files is not enough to be ready: until prepare has loaded the model,
    // transcribing throws and no session is given out.
    EXPECT_EQ(transcriber->state(), TranscriberState::loading());
    EXPECT_TRUE(transcriber->modelIsDownloaded());
    EXPECT_THROW(runBlocking(transcriber->transcribe(toneSamples())), TranscriberError);
    EXPECT_EQ(transcriber->makeStreamingTranscription(), nullptr);

    EXPECT_EQ(engine()->state(), TranscriberState::loading());
    EXPECT_EQ(std::make_shared<ParakeetTranscriber>(temporaryPath("empty"))->state(), TranscriberState::modelMissing());
}

TEST_F(ParakeetTranscriberTest, OverlappingPreparesDownloadOnceAndShareTheOutcome)
{
    hub.serve(repository, modelFile, TinyModels::parakeet());
    auto transcriber = engine();
    std::vector<double> firstProgress;
    std::atomic<int> secondProgressCalls = 0;
    // The second call joins the preparation the first one started, so one download serves both and
    // only the first caller's progress function is called.
    auto first = transcriber->prepare([&](double fraction) { firstProgress.push_back(fraction); });
    auto second = transcriber->prepare([&](double) { ++secondProgressCalls; });
    // Checked before either task is awaited: the state has already changed when prepare returns
    // its task.
    EXPECT_EQ(transcriber->state(), TranscriberState::downloading(0));
    runBlocking(std::move(first));
    runBlocking(std::move(second));

    EXPECT_EQ(transcriber->state(), TranscriberState::ready());
    EXPECT_EQ(hub.downloadsOf(repository, modelFile), 1);
    EXPECT_FALSE(firstProgress.empty());
    EXPECT_EQ(secondProgressCalls, 0);
    EXPECT_TRUE(transcriber->modelIsDownloaded());

    int readyProgressCalls = 0;
    // Preparing a ready engine succeeds again without reporting progress.
    runBlocking(transcriber->prepare([&](double) { ++readyProgressCalls; }));
    EXPECT_EQ(readyProgressCalls, 0);
    EXPECT_EQ(transcriber->state(), TranscriberState::ready());
}

TEST_F(ParakeetTranscriberTest, PresentModelIsNotFetchedAgain)
{
    placeModel();
    auto transcriber = engine();
    runBlocking(transcriber->prepare({}));
    EXPECT_EQ(transcriber->state(), TranscriberState::ready());
    // Not even the listing is asked for when the file matches its recorded digest.
    EXPECT_TRUE(hub.server().requests().isEmpty());
}

TEST_F(ParakeetTranscriberTest, PrepareWithoutDownloadsOrFilesIsNotReady)
{
    auto transcriber = engine(false);
    EXPECT_THROW(runBlocking(transcriber->prepare({})), TranscriberError);
    EXPECT_EQ(transcriber->state(), TranscriberState::failed("The voice model isn't ready yet."));
    EXPECT_TRUE(hub.server().requests().isEmpty());
}

TEST_F(ParakeetTranscriberTest, OfflineDownloadFailsWithTheHubsMessage)
{
    ScopedEnvironment offline;
    offline.set("HF_HUB_OFFLINE", "1");
    auto transcriber = engine();
    EXPECT_THROW(runBlocking(transcriber->prepare({})), UserFacingError);
    EXPECT_TRUE(transcriber->state().is<TranscriberState::Failed>());
    EXPECT_FALSE(transcriber->modelIsDownloaded());
}

// A damaged model never reaches the library, whose loader leaks what it read
// of one: a file damaged in the cache counts as missing, is not opened
// without downloads and is fetched again with them; one damaged on the way
// is not kept.
TEST_F(ParakeetTranscriberTest, DamagedModelFilesFailCleanly)
{
    const QByteArray good = TinyModels::parakeet();
    QByteArray badMagic = good;
    badMagic[0] = 'X';
    QByteArray badWeight = good;
    // Inverting the last byte leaves the size and the header as they were, so only a check over
    // the whole content can notice it.
    badWeight[good.size() - 1] = char(~badWeight[good.size() - 1]);
    const std::vector<std::pair<const char *, QByteArray>> damaged = {
        {"truncated", good.left(good.size() / 2)},
        {"bad magic", badMagic},
        {"bad weight", badWeight},
        {"text", QByteArray("not a model")},
    };
    hub.serve(repository, modelFile, good);
    for (const auto &[name, bytes] : damaged) {
        SCOPED_TRACE(name);
        // Placing the good model first leaves its digest on record; the damaged bytes then replace
        // only the file. Without that record the file would count as downloaded but unchecked,
        // which is a different case.
        placeModel();
        TinyModels::write(QDir(folder).filePath(modelFile), bytes);
        auto offline = engine(false);
        EXPECT_THROW(runBlocking(offline->prepare({})), TranscriberError);
        EXPECT_EQ(offline->state(), TranscriberState::failed("The voice model isn't ready yet."));
        EXPECT_FALSE(offline->modelIsDownloaded());
        EXPECT_THROW(runBlocking(offline->transcribe(toneSamples())), TranscriberError);

        // The hub is shared by all the rounds and its count keeps growing, so each round compares
        // with the count before its own download.
        const int downloads = hub.downloadsOf(repository, modelFile);
        auto online = engine();
        runBlocking(online->prepare({}));
        EXPECT_EQ(online->state(), TranscriberState::ready());
        EXPECT_EQ(hub.downloadsOf(repository, modelFile), downloads + 1);
        EXPECT_TRUE(online->modelIsDownloaded());
    }

    for (const auto &[name, bytes] : damaged) {
        SCOPED_TRACE(name);
        // A new hub for each kind of damage takes over the endpoint. The folder is removed as
        // well, so that the good model left by the loop above cannot satisfy the engine.
        LoopbackModelHub damagedHub;
        damagedHub.serveDamaged(repository, modelFile, good, bytes);
        damagedHub.useAsEndpoint();
        QDir(folder).removeRecursively();
        auto transcriber = engine();
        EXPECT_THROW(runBlocking(transcriber->prepare({})), HubError);
        EXPECT_TRUE(transcriber->state().is<TranscriberState::Failed>());
        EXPECT_FALSE(transcriber->modelIsDownloaded());
        EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(modelFile)));
    }
}

// A model kept by an earlier version of the application, which recorded no
// digest, is opened only once the hub's listing vouched for it: it is hashed
// against the listing, not fetched again.
TEST_F(ParakeetTranscriberTest, AModelWithoutARecordedDigestIsCheckedAgainstTheListingBeforeItLoads)
{
    // Only the file is written, without a digest beside it.
    TinyModels::write(QDir(folder).filePath(modelFile), TinyModels::parakeet());
    auto offline = engine(false);
    EXPECT_TRUE(offline->modelIsDownloaded()) << "the next preparation checks it";
    EXPECT_THROW(runBlocking(offline->prepare({})), TranscriberError);
    EXPECT_EQ(offline->state(), TranscriberState::failed("The voice model isn't ready yet."));

    hub.serve(repository, modelFile, TinyModels::parakeet());
    auto online = engine();
    runBlocking(online->prepare({}));
    EXPECT_EQ(online->state(), TranscriberState::ready());
    // The bytes on disk matched the listing, so nothing was downloaded.
    EXPECT_EQ(hub.downloadsOf(repository, modelFile), 0);
    EXPECT_TRUE(online->modelIsDownloaded());
    // An engine without downloads refused this same file above and accepts it now, so the online
    // check left a lasting record in the folder.
    auto later = engine(false);
    runBlocking(later->prepare({}));
    EXPECT_EQ(later->state(), TranscriberState::ready());
}

TEST_F(ParakeetTranscriberTest, TranscribesSamplesIntoSegmentsInsideTheAudio)
{
    auto transcriber = readyEngine();
    const Transcription transcription = runBlocking(transcriber->transcribe(toneSamples(2.0)));
    EXPECT_DOUBLE_EQ(transcription.audioDuration, 2.0);
    EXPECT_GE(transcription.confidence, 0.0f);
    EXPECT_LE(transcription.confidence, 1.0f);
    EXPECT_GT(transcription.processingTime, 0.0);
    // Checks only the form and the bounds of the segments, not the words, and also holds if the
    // tiny model finds none. The end may pass the audio by up to 0.1 s.
    for (const TranscriptionSegment &segment : transcription.segments) {
        EXPECT_EQ(segment.granularity, "word");
        EXPECT_GE(segment.start, 0.0);
        EXPECT_LE(segment.start, segment.end);
        EXPECT_LE(segment.end, 2.0 + 0.1);
    }
    EXPECT_FALSE(transcription.languageCode.has_value());
}

TEST_F(ParakeetTranscriberTest, CancellingItsTokenAbortsADecodeAndTheEngineGoesOn)
{
    auto transcriber = readyEngine();
    const CancellationToken token;
    // Queued on the engine's thread at once; cancelled long before 30 s of
    // audio are decoded.
    QCoro::Task<Transcription> decoding = transcriber->transcribe(toneSamples(30.0), token);
    token.cancel();
    EXPECT_THROW(runBlocking(std::move(decoding)), CancelledError);
    // A token that is already cancelled fails a new transcription too; the call after it, with a
    // token of its own, shows that the engine itself was not stopped.
    EXPECT_THROW(runBlocking(transcriber->transcribe(toneSamples(1.0), token)), CancelledError);
    EXPECT_DOUBLE_EQ(runBlocking(transcriber->transcribe(toneSamples(1.0))).audioDuration, 1.0);
}

TEST_F(ParakeetTranscriberTest, TranscribesAWavFile)
{
    // The path is empty when the tools that make the speech are not installed, and the test is
    // then skipped instead of failing.
    const QString wav = spokenWav(temporaryPath(""));
    if (wav.isEmpty())
        GTEST_SKIP() << "espeak-ng and sox are needed";
    auto transcriber = readyEngine();
    const Transcription transcription = runBlocking(transcriber->transcribeFile(wav));
    EXPECT_GT(transcription.audioDuration, 0.3);
    for (const TranscriptionSegment &segment : transcription.segments)
        EXPECT_LE(segment.end, transcription.audioDuration + 0.1);
    EXPECT_THROW(runBlocking(transcriber->transcribeFile(temporaryPath("missing.wav"))), UserFacingError);
}

TEST_F(ParakeetTranscriberTest, StreamingSessionOnlyWhileReadyAndItPreviewsThroughTheEngine)
{
    auto transcriber = readyEngine();
    std::shared_ptr<StreamingTranscription> session = transcriber->makeStreamingTranscription();
    ASSERT_NE(session, nullptr);
    const std::vector<float> samples = toneSamples(1.0);
    session->append(samples);
    const Transcription final = runBlocking(session->finish());
    EXPECT_DOUBLE_EQ(final.audioDuration, 1.0);
    // The session's decode hands back only text, so the confidence is a fixed 1.0 and not the
    // engine's value.
    EXPECT_FLOAT_EQ(final.confidence, 1.0f);
}

TEST_F(ParakeetTranscriberTest, PreviewOfADroppedEngineIsNotReady)
{
    auto transcriber = readyEngine();
    std::shared_ptr<StreamingTranscription> session = transcriber->makeStreamingTranscription();
    // The session must not keep the engine alive: once the last reference is gone, its decode
    // fails as not ready.
    transcriber.reset();
    // Half a second is long enough to need a decode. Under 0.3 s, finish would return empty text
    // without turning to the engine, and the test would show nothing.
    session->append(toneSamples(0.5));
    EXPECT_THROW(runBlocking(session->finish()), TranscriberError);
}
