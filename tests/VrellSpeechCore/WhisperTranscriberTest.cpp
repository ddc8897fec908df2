/*
 * Takes the Whisper engine from an empty folder to a finished transcription, with a tiny model
 * served by a hub inside the test process. prepare finds or downloads the model, checks it against
 * the hub's listing or a recorded digest, loads it and leaves the state ready or failed;
 * transcribe throws until that has succeeded. Engines made by one test share a cache folder, so a
 * second engine shows what the first left on disk. Tests without the fixture cover decoding
 * options, the merging of results and the language table.
 */
#include "WhisperTranscriber.h"
#include "EngineTestSupport.h"
#include "LoopbackModelHub.h"
#include "ModelGateway.h"
#include "ModelRepositories.h"
#include "ParakeetTranscriber.h"
#include "ScopedEnvironment.h"
#include "TinyModels.h"
#include "TranscriberError.h"
#include "TranscriberFactory.h"
#include "WhisperModelCache.h"
#include "WhisperPreparationError.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <unicode/coll.h>

using namespace vrell;
using namespace vrell::testing;

namespace {

// Every failed preparation checked here gives a message that starts with this text. It is spelled
// out so that a change of wording shows up as a failure.
const QString prefix =
    "The multilingual voice model couldn't be prepared. Check your internet connection and available "
    "disk space, then try again. ";
const QString repository = ModelRepositories::whisperRepository;
const QString modelFile = ModelRepositories::whisperModelFile;

// Gives each test its own hub and cache path. The hub serves nothing until a test asks for it, and
// the folder is not created here, which lets a test check that the engine does not create it
// needlessly.
class WhisperTranscriberTest : public StateDirectoryTest {
protected:
    void SetUp() override
    {
        StateDirectoryTest::SetUp();
        // The gateway writes its endpoint at the first call in a process.
        environment.preserve("HF_ENDPOINT");
        // Making that first call now lets the hub's address go in after it. In the other order the
        // gateway would overwrite the address and requests would leave the test's hub.
        ModelGateway::configure();
        hub.useAsEndpoint();
        folder = temporaryPath("whisper");
    }

    // Returns a new engine over the same folder on each call, which stands for a restart of the
    // application with its cache kept.
    std::shared_ptr<WhisperTranscriber> engine(std::optional<QString> language = std::nullopt,
                                               bool allowDownload = true)
    {
        return std::make_shared<WhisperTranscriber>(language, folder, allowDownload);
    }

    // Serves the model and prepares to the end, so the returned engine is ready and the folder
    // holds a recorded cache.
    std::shared_ptr<WhisperTranscriber> readyEngine(std::optional<QString> language = "en")
    {
        hub.serve(repository, modelFile, TinyModels::whisper());
        auto transcriber = engine(language);
        runBlocking(transcriber->prepare({}));
        return transcriber;
    }

    // Gives an empty string in any state but Failed, so a test that expects a message fails on the
    // comparison and not on a null pointer.
    QString failedMessage(const std::shared_ptr<WhisperTranscriber> &transcriber)
    {
        const TranscriberState state = transcriber->state();
        const auto *failed = std::get_if<TranscriberState::Failed>(&state.value());
        return failed ? failed->message : QString();
    }

    ScopedEnvironment environment;
    LoopbackModelHub hub;
    QString folder;
};

// The time span is fixed at 0 to 1 second; tests vary the text and the two numbers that decide the
// confidence.
WhisperSegmentResult segment(const char *text, int tokens, float logProbability)
{
    return {text, 0.0f, 1.0f, tokens, logProbability};
}

} // namespace

TEST(WhisperTranscriber, DecodingOptionsDetectOnlyWithoutALanguage)
{
    const WhisperDecodingOptions detect = WhisperTranscriber::decodingOptions(std::nullopt);
    // Detection and a fixed language exclude each other: with no language the model detects one,
    // and with "de" detection is off.
    EXPECT_TRUE(detect.detectLanguage);
    EXPECT_FALSE(detect.language.has_value());
    // Decoding starts at temperature 0; five steps of 0.2 would bring it to 1.0.
    EXPECT_FLOAT_EQ(detect.temperature, 0.0f);
    EXPECT_FLOAT_EQ(detect.temperatureIncrementOnFallback, 0.2f);
    EXPECT_EQ(detect.temperatureFallbackCount, 5);
    EXPECT_EQ(detect.topK, 5);
    EXPECT_FLOAT_EQ(detect.compressionRatioThreshold, 2.4f);
    EXPECT_FLOAT_EQ(detect.logProbThreshold, -1.0f);
    EXPECT_FLOAT_EQ(detect.noSpeechThreshold, 0.6f);
    EXPECT_FALSE(detect.suppressBlank);
    EXPECT_FALSE(detect.wordTimestamps);

    const WhisperDecodingOptions german = WhisperTranscriber::decodingOptions(QString("de"));
    EXPECT_FALSE(german.detectLanguage);
    EXPECT_EQ(german.language, QString("de"));
}

TEST(WhisperTranscriber, ResultsBecomeOneTranscription)
{
    // The first result is blank but has 10 tokens, so it shows whether blank text still counts
    // towards the confidence.
    const std::vector<WhisperResult> results = {
        {" ", {segment(" ", 10, -0.1f)}, "en"},
        {"hello ", {segment(" hello ", 30, -0.3f)}, "en"},
    };
    // 32000 samples at 16000 per second make the 2.0 seconds expected below.
    const Transcription transcription = WhisperTranscriber::makeTranscription(results, 32000, 0.5);
    EXPECT_EQ(transcription.text, "hello");
    // The log probability is averaged by token count: (10 × -0.1 + 30 × -0.3) / 40 = -10 / 40 =
    // -0.25, and exp(-0.25) is about 0.78. An average without weights would give -0.2 and about
    // 0.82.
    EXPECT_NEAR(transcription.confidence, std::exp(-10.0 / 40.0), 1e-4);
    EXPECT_DOUBLE_EQ(transcription.audioDuration, 2.0);
    EXPECT_DOUBLE_EQ(transcription.processingTime, 0.5);
    // Segment texts are trimmed, and one that becomes empty is kept with its times.
    EXPECT_EQ(transcription.segments, (QList<TranscriptionSegment>{{"", 0, 1, "segment"}, {"hello", 0, 1, "segment"}}));
    EXPECT_EQ(transcription.languageCode, QString("en"));

    // With zero tokens there is no weight to divide by; the confidence must be 0 and not NaN.
    const Transcription blank = WhisperTranscriber::makeTranscription({{"  ", {segment("", 0, 0)}, "en"}}, 1, 0);
    EXPECT_EQ(blank.text, "");
    EXPECT_EQ(blank.segments.size(), 1);
    EXPECT_FLOAT_EQ(blank.confidence, 0.0f);
}

TEST(WhisperTranscriber, LanguageOfSeveralResults)
{
    using WhisperLanguages::transcriptionLanguage;
    // One shared code is kept and different supported codes become "mul". A single unknown code
    // leaves the language unset even beside a known one, as does an empty list.
    EXPECT_EQ(transcriptionLanguage({"en", "en"}), QString("en"));
    EXPECT_EQ(transcriptionLanguage({"en", "de"}), QString("mul"));
    EXPECT_EQ(transcriptionLanguage({"en", "xx"}), std::nullopt);
    EXPECT_EQ(transcriptionLanguage({}), std::nullopt);
}

TEST(WhisperTranscriber, SupportedLanguagesAreTheHundredCodesSortedByName)
{
    const QList<SupportedLanguage> &languages = TranscriberFactory::supportedLanguages();
    ASSERT_EQ(languages.size(), 100);
    EXPECT_TRUE(languages.contains(SupportedLanguage{"tl", "Tagalog / Filipino"}));
    // This list is ordered by code, while supportedLanguages is ordered by name. Each string piece
    // but the last ends in a space; without it the codes on either side would fuse into one when
    // split.
    const QStringList expectedCodes =
        QString("af am ar as az ba be bg bn bo br bs ca cs cy da de el en es et eu fa fi fo fr gl gu ha haw he hi hr "
                "ht hu hy "
                "id is it ja jw ka kk km kn ko la lb ln lo lt lv mg mi mk ml mn mr ms mt my ne nl nn no oc pa pl ps pt "
                "ro ru "
                "sa sd si sk sl sn so sq sr su sv sw ta te tg th tk tl tr tt uk ur uz vi yi yo yue zh")
            .split(' ');
    EXPECT_EQ(WhisperLanguages::codes(), expectedCodes);
    // Matching is exact: upper case and region suffixes are not folded to "de".
    EXPECT_TRUE(WhisperLanguages::isSupported("de"));
    EXPECT_FALSE(WhisperLanguages::isSupported("DE"));
    EXPECT_FALSE(WhisperLanguages::isSupported("de-DE"));
    EXPECT_TRUE(WhisperLanguages::tableNames("ro").contains("moldavian"));

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getEnglish(), status));
    // Secondary strength ignores case but still tells accents apart, so names that differ only in
    // case count as equal.
    collator->setStrength(icu::Collator::SECONDARY);
    for (qsizetype index = 1; index < languages.size(); ++index) {
        const QString &a = languages[index - 1].name;
        const QString &b = languages[index].name;
        // Equal neighbours are allowed, only a name that sorts after its successor fails. QString
        // already holds UTF-16, so its units go to ICU without conversion.
        EXPECT_NE(collator->compare(
                      icu::UnicodeString(reinterpret_cast<const char16_t *>(a.utf16()), int32_t(a.size())),
                      icu::UnicodeString(reinterpret_cast<const char16_t *>(b.utf16()), int32_t(b.size())), status),
                  UCOL_GREATER)
            << a.toStdString() << " before " << b.toStdString();
        EXPECT_FALSE(languages[index].name.isEmpty());
    }
}

TEST_F(WhisperTranscriberTest, FactoryPicksTheEngineOfTheMode)
{
    // The language is given for the fast mode too, and the choice of engine still follows the mode
    // alone.
    const auto fast = TranscriberFactory::make(RecognitionMode::Fast, QString("de"));
    EXPECT_NE(std::dynamic_pointer_cast<ParakeetTranscriber>(fast), nullptr);
    EXPECT_EQ(fast->makeStreamingTranscription(), nullptr);
    const auto multilingual = std::dynamic_pointer_cast<WhisperTranscriber>(
        TranscriberFactory::make(RecognitionMode::Multilingual, "de"));
    ASSERT_NE(multilingual, nullptr);
    EXPECT_EQ(multilingual->languageCode(), QString("de"));
    // The factory uses the default folder, not the fixture's.
    EXPECT_EQ(multilingual->cacheDirectory(), WhisperTranscriber::defaultCacheDirectory());
    EXPECT_EQ(multilingual->makeStreamingTranscription(), nullptr);
    EXPECT_EQ(multilingual->state(), TranscriberState::modelMissing());
}

TEST_F(WhisperTranscriberTest, UnsupportedLanguageFailsPreparation)
{
    // Codes are lower case, so "DE" is unsupported. The constructor accepts it; the error comes
    // from prepare, both as an exception and as the failed state.
    auto transcriber = engine(QString("DE"));
    EXPECT_THROW(runBlocking(transcriber->prepare({})), WhisperPreparationError);
    EXPECT_EQ(failedMessage(transcriber), prefix + "Choose a supported spoken language in Settings.");
}

TEST_F(WhisperTranscriberTest, WithoutDownloadsAndFilesItIsNotReadyAndCreatesNothing)
{
    auto transcriber = engine(std::nullopt, false);
    EXPECT_EQ(transcriber->state(), TranscriberState::modelMissing());
    // Transcribing before a successful preparation throws the shared not-ready error, a different
    // type from the one prepare throws.
    EXPECT_THROW(runBlocking(transcriber->transcribe({0.5f})), TranscriberError);
    EXPECT_THROW(runBlocking(transcriber->prepare({})), WhisperPreparationError);
    EXPECT_EQ(failedMessage(transcriber), prefix + "The voice model isn't ready yet.");
    // An engine that may not download must only look, without leaving an empty cache folder
    // behind.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(WhisperTranscriberTest, OverlappingPreparesDownloadOnceThenTheCacheIsRecorded)
{
    hub.serve(repository, modelFile, TinyModels::whisper());
    auto transcriber = engine();
    std::vector<double> progress;
    int secondCalls = 0;
    // Both calls are made before either is waited on, so the second joins the first run: one
    // download, and the second callback stays unused.
    auto first = transcriber->prepare([&](double fraction) { progress.push_back(fraction); });
    auto second = transcriber->prepare([&](double) { ++secondCalls; });
    // Already downloading before anything is waited on, so the state changes as soon as prepare is
    // called.
    EXPECT_EQ(transcriber->state(), TranscriberState::downloading(0));
    runBlocking(std::move(first));
    runBlocking(std::move(second));

    EXPECT_EQ(transcriber->state(), TranscriberState::ready());
    EXPECT_EQ(hub.downloadsOf(repository, modelFile), 1);
    EXPECT_EQ(secondCalls, 0);
    // At least the start at 0, the 0.95 that precedes the final step, and the closing 1.0 must be
    // reported, and progress must not go backwards.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_EQ(progress[progress.size() - 2], 0.95);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(transcriber->modelIsDownloaded());
    // The cache folder must not be readable by the group.
    EXPECT_EQ(QFileInfo(folder).permissions() & QFile::ReadGroup, 0);

    std::vector<double> laterProgress;
    // A new engine finds the recorded cache and reports loading even before prepare. With nothing
    // to download, its progress begins at 0.95.
    auto later = engine();
    EXPECT_EQ(later->state(), TranscriberState::loading());
    runBlocking(later->prepare([&](double fraction) { laterProgress.push_back(fraction); }));
    EXPECT_EQ(laterProgress, (std::vector<double>{0.95, 1.0}));
    EXPECT_EQ(hub.downloadsOf(repository, modelFile), 1);

    int readyCalls = 0;
    // Once ready, a further prepare returns without reporting progress.
    runBlocking(later->prepare([&](double) { ++readyCalls; }));
    EXPECT_EQ(readyCalls, 0);
}

TEST_F(WhisperTranscriberTest, DamagedCachedModelIsRepairedByDownloadingAgain)
{
    readyEngine();
    const QString cached = QDir(folder).filePath(WhisperModelCache::requiredFiles().first());
    QFile file(cached);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // One added byte makes the size differ from the manifest, which the next engine notices before
    // it is prepared.
    file.write("x");
    file.close();
    auto transcriber = engine(QString("en"));
    EXPECT_EQ(transcriber->state(), TranscriberState::modelMissing());
    runBlocking(transcriber->prepare({}));
    EXPECT_EQ(transcriber->state(), TranscriberState::ready());
    // One download for the first engine and one for the repair.
    EXPECT_EQ(hub.downloadsOf(repository, modelFile), 2);
}

// A kept file of the listed size is still checked against the listed digest
// before the engine loads it (a damaged model leaks in the loader), both
// with the record of a complete cache and with it gone, as after a crash
// between the two. Without downloads the damaged file is not opened at all.
TEST_F(WhisperTranscriberTest, ADamagedModelOfTheListedSizeIsFetchedAgainBeforeItLoads)
{
    hub.serve(repository, modelFile, TinyModels::whisper());
    for (const bool keepRecord : {true, false}) {
        SCOPED_TRACE(keepRecord ? "the cache recorded complete" : "no record of the cache");
        runBlocking(engine(QString("en"))->prepare({}));
        // Counted after the preparation because the second round begins with the good file left by
        // the first and need not download it. The test below therefore looks for exactly one more.
        const int downloads = hub.downloadsOf(repository, modelFile);
        const QString cached = QDir(folder).filePath(WhisperModelCache::requiredFiles().first());
        QByteArray damaged = TinyModels::whisper();
        // Flipping the bits of the first byte keeps the size, so only the digest can tell the file
        // is damaged.
        damaged[0] = char(~damaged[0]);
        QFile file(cached);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        file.close();
        if (!keepRecord) {
            ASSERT_TRUE(QFile::remove(QDir(folder).filePath(WhisperModelCache::manifestFileName)));
        }

        // Runs before the online engine, while the damaged file is still there; with no download
        // allowed, refusing is the only outcome.
        auto offline = engine(QString("en"), false);
        EXPECT_THROW(runBlocking(offline->prepare({})), WhisperPreparationError);
        EXPECT_EQ(failedMessage(offline), prefix + "The voice model isn't ready yet.");
        EXPECT_FALSE(offline->modelIsDownloaded());

        auto transcriber = engine(QString("en"));
        runBlocking(transcriber->prepare({}));
        EXPECT_EQ(transcriber->state(), TranscriberState::ready());
        EXPECT_EQ(hub.downloadsOf(repository, modelFile), downloads + 1);
        // Reads the file back to confirm that the good bytes replaced the damaged ones on disk.
        QFile loaded(cached);
        ASSERT_TRUE(loaded.open(QIODevice::ReadOnly));
        EXPECT_EQ(loaded.readAll(), TinyModels::whisper());
    }
}

// A cache kept by an earlier version of the application, which recorded no
// digest, is opened only once the hub's listing vouched for the model: it is
// hashed against the listing, not fetched again.
TEST_F(WhisperTranscriberTest, ACacheWithoutARecordedDigestIsCheckedAgainstTheListingBeforeItLoads)
{
    readyEngine();
    const QString cached = QDir(folder).filePath(WhisperModelCache::requiredFiles().first());
    // The digest is kept beside the model under the same name with ".sha256" added.
    ASSERT_TRUE(QFile::remove(cached + ".sha256"));
    // Records the cache again so that the manifest describes the folder without the digest file.
    WhisperModelCache::recordCompleteCache(folder);
    auto offline = engine(QString("en"), false);
    // Complete by its record but not yet vouched for, so the model counts as downloaded although
    // an offline prepare refuses to load it.
    EXPECT_TRUE(offline->modelIsDownloaded()) << "the next preparation checks it";
    EXPECT_THROW(runBlocking(offline->prepare({})), WhisperPreparationError);
    EXPECT_EQ(failedMessage(offline), prefix + "The voice model isn't ready yet.");

    auto transcriber = engine(QString("en"));
    runBlocking(transcriber->prepare({}));
    EXPECT_EQ(transcriber->state(), TranscriberState::ready());
    // Still the one download from readyEngine, so the kept file was hashed and not fetched again.
    EXPECT_EQ(hub.downloadsOf(repository, modelFile), 1);
    // Offline preparation failed before the online check and succeeds after it, because that check
    // left a digest on record.
    auto later = engine(QString("en"), false);
    EXPECT_TRUE(later->modelIsDownloaded());
    runBlocking(later->prepare({}));
    EXPECT_EQ(later->state(), TranscriberState::ready());
}

// Damaged bytes never reach the library, whose loader leaks what it read of
// them: a download that does not match the listing is not kept.
TEST_F(WhisperTranscriberTest, CorruptOrTruncatedModelsFailCleanly)
{
    const QByteArray good = TinyModels::whisper();
    QByteArray badMagic = good;
    badMagic[0] = char(~badMagic[0]);
    // Half the file, unrelated short text, and the full length with its first byte flipped. The
    // last has the listed size, so only its digest gives it away.
    for (const QByteArray &bytes : {good.left(good.size() / 2), QByteArray("not a model at all"), badMagic}) {
        LoopbackModelHub damagedHub;
        // The hub lists the good model but delivers the damaged bytes.
        damagedHub.serveDamaged(repository, modelFile, good, bytes);
        damagedHub.useAsEndpoint();
        // Each round starts without a cache, so nothing left by an earlier one can influence the
        // result.
        QDir(folder).removeRecursively();
        auto transcriber = engine();
        EXPECT_THROW(runBlocking(transcriber->prepare({})), WhisperPreparationError);
        EXPECT_TRUE(failedMessage(transcriber).startsWith(prefix));
        EXPECT_FALSE(transcriber->modelIsDownloaded());
        // The rejected download must not lie under the model's final name, where a later engine
        // would find it.
        EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(WhisperModelCache::requiredFiles().first())));
        EXPECT_THROW(runBlocking(transcriber->transcribe({0.5f})), TranscriberError);
    }
}

TEST_F(WhisperTranscriberTest, OfflineDownloadFails)
{
    ScopedEnvironment offline;
    // HF_HUB_OFFLINE is the Hugging Face switch against network use. The engine itself may
    // download here, and the refusal still surfaces as an ordinary preparation failure.
    offline.set("HF_HUB_OFFLINE", "1");
    auto transcriber = engine();
    EXPECT_THROW(runBlocking(transcriber->prepare({})), WhisperPreparationError);
    EXPECT_TRUE(failedMessage(transcriber).startsWith(prefix));
}

TEST_F(WhisperTranscriberTest, InvalidAndSilentAudioNeverReachTheModel)
{
    auto transcriber = readyEngine();
    try {
        // One NaN among the samples is enough to refuse the whole recording.
        runBlocking(transcriber->transcribe({0.5f, NAN}));
        FAIL() << "expected invalid audio";
    } catch (const WhisperPreparationError &error) {
        EXPECT_EQ(error.kind(), WhisperPreparationError::Kind::InvalidAudio);
        EXPECT_EQ(error.message(), "The recording contains invalid audio samples. Try recording again.");
    }
    // Samples this close to zero count as silence. The result is empty and has no language,
    // although the engine was set to "en", but it keeps its duration of 2 / 16000 seconds.
    const Transcription silent = runBlocking(transcriber->transcribe({1e-8f, -1e-7f}));
    EXPECT_EQ(silent.text, "");
    EXPECT_FLOAT_EQ(silent.confidence, 0.0f);
    EXPECT_DOUBLE_EQ(silent.audioDuration, 2.0 / 16000);
    EXPECT_TRUE(silent.segments.isEmpty());
    EXPECT_FALSE(silent.languageCode.has_value());
    // An empty recording is not an error; it gives a transcription of length zero.
    EXPECT_DOUBLE_EQ(runBlocking(transcriber->transcribe({})).audioDuration, 0.0);
}

TEST_F(WhisperTranscriberTest, TranscribesSamplesAndAWavFileThroughTheModel)
{
    auto transcriber = readyEngine();
    const Transcription tone = runBlocking(transcriber->transcribe(toneSamples(1.0)));
    EXPECT_DOUBLE_EQ(tone.audioDuration, 1.0);
    // The recognised text is left unchecked; the tests look at ranges, the language given to the
    // engine and the order of segment times.
    EXPECT_GE(tone.confidence, 0.0f);
    EXPECT_LE(tone.confidence, 1.0f);
    EXPECT_EQ(tone.languageCode, QString("en"));
    for (const TranscriptionSegment &piece : tone.segments) {
        EXPECT_EQ(piece.granularity, "segment");
        EXPECT_LE(piece.start, piece.end);
    }

    const QString wav = spokenWav(temporaryPath(""));
    // The checks on the tone have already run by now, so only the part with the spoken file is
    // skipped.
    if (wav.isEmpty())
        GTEST_SKIP() << "espeak-ng and sox are needed";
    const Transcription spoken = runBlocking(transcriber->transcribeFile(wav));
    // The length of the synthesised clip is not fixed exactly, so wide bounds check that the file
    // was read at about the right rate.
    EXPECT_GT(spoken.audioDuration, 0.3);
    EXPECT_LT(spoken.audioDuration, 5.0);
}
