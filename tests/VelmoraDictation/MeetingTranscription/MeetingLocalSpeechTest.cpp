/*
 * Checks the on-device side of meeting transcription against tiny test models: the level score,
 * the speech detector, the recogniser and the switch that forbids downloads. Tests put a model on
 * disk or serve it from a test hub, prepare a MeetingLocalSpeech and then score or transcribe with
 * it. Without a prepared detector, score falls back to MeetingLevelScorer; without a prepared
 * recogniser, transcribe throws. The asynchronous calls return QCoro tasks that runBlocking drives
 * to their end. The last test joins the parts by running a MeetingPipeline on them.
 */
#include "MeetingTranscription/MeetingLocalSpeech.h"
#include "CancellationToken.h"
#include "HubClient.h"
#include "MeetingTranscription/MeetingLevelScorer.h"
#include "MeetingTranscription/MeetingPipeline.h"
#include "MeetingTranscription/MeetingSpeechError.h"
#include "MeetingTranscription/MeetingSpeechModelPreparation.h"
#include "ModelRepositories.h"
#include "ParakeetTranscriber.h"
#include "RunBlocking.h"
#include "SpeechEngineError.h"
#include "SpokenAudio.h"
#include "TinyMeetingModelsTest.h"
#include "TranscriberError.h"
#include "VoiceActivityStream.h"

#include <cmath>
#include <limits>
#include <random>

namespace vrell {
namespace {

using testing::TinyModels::write;

// The fixed default seed gives the same sequence on each call, so tests can compare probabilities
// for exact equality. An amplitude of 0.3 means an RMS level near 0.3 / sqrt(3) = 0.17.
std::vector<float> noise(std::size_t count, float amplitude, unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> samples(count);
    for (float &sample : samples)
        sample = uniform(random);
    return samples;
}

class MeetingLocalSpeechTest : public testing::TinyMeetingModelsTest { };

TEST(MeetingLocalSpeechLevel, ScoresBySignalLevel)
{
    // The score is 0 up to a level of 0.001, 0.5 at 0.003 and 1 for loud noise. Empty input and a
    // single NaN both give 0, so neither can pass as speech.
    const struct {
        const char *name;
        std::vector<float> samples;
        float probability;
    } cases[] = {
        {"nothing", {}, 0.0f},
        {"a constant 0.003", std::vector<float>(4096, 0.003f), 0.5f},
        {"a constant 0.0005", std::vector<float>(4096, 0.0005f), 0.0f},
        {"exactly 0.001", std::vector<float>(100, 0.001f), 0.0f},
        {"a NaN among loud samples",
         [] {
             // The other 99 samples are loud, so the expected 0 can come only from the one NaN.
             std::vector<float> samples(100, 0.5f);
             samples[3] = std::numeric_limits<float>::quiet_NaN();
             return samples;
         }(),
         0.0f},
        {"full-scale noise", noise(4096, 1.0f), 1.0f},
    };
    for (const auto &test : cases)
        EXPECT_NEAR(MeetingLevelScorer::probability(test.samples), test.probability, 1e-5f) << test.name;
}

TEST_F(MeetingLocalSpeechTest, DetectorGivesOneProbabilityPerWindowAndStartsAfreshOnReset)
{
    placeDetector();
    std::unique_ptr<VoiceActivityStream> stream = VoiceActivityStream::load(
        MeetingLocalSpeech::voiceActivityModelPath());
    // 4096 samples make 8 windows of 512, with one probability each.
    const std::vector<float> frame = noise(4096, 0.3f);
    const std::vector<float> first = stream->windowProbabilities(frame);
    ASSERT_EQ(first.size(), 8u);
    for (float probability : first) {
        EXPECT_GE(probability, 0.0f);
        EXPECT_LE(probability, 1.0f);
    }
    // 1000 samples fill one window and leave 488 for a second. This call also moves the recurrent
    // state on before the frame is scored again.
    EXPECT_EQ(stream->windowProbabilities(std::vector<float>(1000, 0.0f)).size(), 2u) << "a partial window is padded";
    const std::vector<float> carriedOn = stream->windowProbabilities(frame);
    // After a reset the stream must act as if newly loaded, so the comparison with first has no
    // tolerance.
    stream->reset();
    EXPECT_EQ(stream->windowProbabilities(frame), first);
    EXPECT_NE(carriedOn, first) << "the recurrent state carries over between calls";

    // Damaged files are refused before the library, which would abort, reads them.
    const QByteArray model = testing::TinyModels::sileroVoiceActivity();
    // 512 is 0x0200, whose only nonzero byte comes second in little-endian order. Clearing that
    // byte makes the window size 0 while the file keeps its length.
    QByteArray wrongWindow = model;
    wrongWindow[4 + 4 + 10 + 12 + 1] = char(0); // 512 becomes 0
    // Each input fails in its own way: a wrong beginning, a byte too few, an impossible window
    // size, four bytes too many and an empty file.
    for (const QByteArray &damaged : {QByteArray("lmgg not a model"), model.left(model.size() - 1), wrongWindow,
                                      model + QByteArray(4, 'x'), QByteArray()}) {
        write(temporaryPath("damaged.bin"), damaged);
        EXPECT_THROW(VoiceActivityStream::load(temporaryPath("damaged.bin")), SpeechEngineError) << damaged.size();
    }
    EXPECT_THROW(VoiceActivityStream::load(temporaryPath("missing.bin")), SpeechEngineError);
}

TEST_F(MeetingLocalSpeechTest, KeepsOneDetectorStatePerTrack)
{
    placeDetector();
    MeetingLocalSpeech speech;
    const std::vector<float> frame = noise(4096, 0.3f);
    // The detector file is already in place, yet it plays no part until prepareVoiceActivity has
    // loaded it.
    EXPECT_EQ(runBlocking(speech.score(frame, MeetingTrack::you, false)), MeetingLevelScorer::probability(frame))
        << "without a detector the level decides";
    runBlocking(speech.prepareVoiceActivity(false, {}));
    ASSERT_TRUE(speech.neuralVADReady());

    // fresh is the score from a blank state, continued the score of the same frame straight after
    // it. Each later call must give one of the two, which shows whose state it used: with one
    // state for both tracks, the first call for others would not return fresh.
    const float fresh = runBlocking(speech.score(frame, MeetingTrack::you, true));
    EXPECT_GE(fresh, 0.0f);
    EXPECT_LE(fresh, 1.0f);
    const float continued = runBlocking(speech.score(frame, MeetingTrack::you, false));
    EXPECT_EQ(runBlocking(speech.score(frame, MeetingTrack::others, false)), fresh) << "others starts fresh";
    EXPECT_EQ(runBlocking(speech.score(frame, MeetingTrack::you, true)), fresh) << "reset ignores the kept state";
    EXPECT_EQ(runBlocking(speech.score(frame, MeetingTrack::others, false)), continued)
        << "the reset of you left others alone";
    EXPECT_EQ(runBlocking(speech.score(frame, MeetingTrack::you, false)), continued)
        << "the state after a reset is kept";
}

TEST_F(MeetingLocalSpeechTest, FetchesTheDetectorThroughTheHubOnce)
{
    const QString repository = QString::fromUtf8(ModelRepositories::voiceActivityRepository);
    const QString file = QString::fromUtf8(ModelRepositories::voiceActivityModelFile);
    // The model is on the hub but not on disk, so an object that may not download finds nothing to
    // load.
    hub.serve(repository, file, testing::TinyModels::sileroVoiceActivity());
    MeetingLocalSpeech offline;
    EXPECT_THROW(runBlocking(offline.prepareVoiceActivity(false, {})), TranscriberError);
    EXPECT_FALSE(offline.neuralVADReady());

    MeetingLocalSpeech speech;
    std::vector<double> progress;
    runBlocking(speech.prepareVoiceActivity(true, [&](double fraction) { progress.push_back(fraction); }));
    EXPECT_TRUE(speech.neuralVADReady());
    EXPECT_EQ(hub.downloadsOf(repository, file), 1);
    // back() on an empty vector is undefined, hence the ASSERT first. Only the final value is
    // fixed, not the steps before it.
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    // speech already has its detector, and offline now finds the fetched file on disk, so neither
    // call adds a download.
    runBlocking(speech.prepareVoiceActivity(true, {}));
    runBlocking(offline.prepareVoiceActivity(false, {}));
    EXPECT_EQ(hub.downloadsOf(repository, file), 1);
}

// The detector's library leaks what it read of a damaged model, so only a
// file with the digest the hub listed is opened: a damaged one counts as
// missing and is fetched again, and one kept by an earlier version of the
// application without a recorded digest is hashed against the listing
// first (and kept when it matches).
TEST_F(MeetingLocalSpeechTest, OpensOnlyADetectorModelWithTheListedDigest)
{
    const QString repository = QString::fromUtf8(ModelRepositories::voiceActivityRepository);
    const QString file = QString::fromUtf8(ModelRepositories::voiceActivityModelFile);
    const QByteArray model = testing::TinyModels::sileroVoiceActivity();
    // Inverting the last byte changes neither the length nor anything before it, so the digest is
    // what tells this file from the good one.
    QByteArray badWeight = model;
    badWeight[model.size() - 1] = char(~badWeight[model.size() - 1]);
    hub.serve(repository, file, model);

    // recorded says whether the digest file stays beside the model, downloads how many fetches the
    // preparation may add. In the third case the bytes are right, so checking them against the
    // listing is enough.
    const struct {
        const char *name;
        QByteArray kept;
        bool recorded;
        int downloads;
    } cases[] = {
        {"a damaged weight", badWeight, true, 1},
        {"not a model", QByteArray("lmgg damaged"), true, 1},
        {"no recorded digest", model, false, 0},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        const QString path = MeetingLocalSpeech::voiceActivityModelPath();
        placeDetector(model);
        // Only the model's bytes are replaced, so in the first two cases the digest beside them no
        // longer fits.
        write(path, test.kept);
        if (!test.recorded)
            QFile::remove(path + ".sha256");
        // The hub counts over the whole test, so each case measures from the count it finds.
        const int downloads = hub.downloadsOf(repository, file);

        // Even the undamaged third file is refused here, since without a recorded digest only the
        // hub's listing can vouch for it.
        MeetingLocalSpeech offline;
        EXPECT_THROW(runBlocking(offline.prepareVoiceActivity(false, {})), TranscriberError);
        EXPECT_FALSE(offline.neuralVADReady());

        MeetingLocalSpeech speech;
        runBlocking(speech.prepareVoiceActivity(true, {}));
        EXPECT_TRUE(speech.neuralVADReady());
        EXPECT_EQ(hub.downloadsOf(repository, file), downloads + test.downloads);
        runBlocking(offline.prepareVoiceActivity(false, {}));
        EXPECT_TRUE(offline.neuralVADReady()) << "the fetched file is vouched for";
    }
}

TEST_F(MeetingLocalSpeechTest, PreparesTheRecogniserOnceAndRefusesAnOverlappingPreparation)
{
    MeetingLocalSpeech speech;
    // EXPECT_THROW would check the type alone; the message matters here too.
    try {
        runBlocking(speech.transcribe(std::vector<float>(4800, 0.0f)));
        ADD_FAILURE() << "transcribed without a model";
    } catch (const MeetingSpeechError &error) {
        EXPECT_EQ(error.message(), "Prepare the local meeting voice model before taking notes.");
    }
    EXPECT_THROW(runBlocking(speech.prepare(false, {})), TranscriberError) << "no model and no downloads";
    EXPECT_FALSE(speech.isReady());

    placeRecogniser();
    // A QCoro task starts running when it is called, not when it is awaited. This preparation is
    // therefore under way when the second call comes, which must be refused without disturbing it.
    QCoro::Task<void> first = speech.prepare(false, {});
    try {
        runBlocking(speech.prepare(false, {}));
        ADD_FAILURE() << "a second preparation ran";
    } catch (const MeetingSpeechError &error) {
        EXPECT_EQ(error.message(), "The meeting voice model is still preparing.");
    }
    runBlocking(first);
    EXPECT_TRUE(speech.isReady());
    runBlocking(speech.prepare(false, {}));
    // 4800 samples at 16000 per second last 0.3 s.
    const Transcription transcription = runBlocking(speech.transcribe(std::vector<float>(4800, 0.0f)));
    EXPECT_DOUBLE_EQ(transcription.audioDuration, 0.3);
}

TEST_F(MeetingLocalSpeechTest, DropsARecogniserWhosePreparationWasCancelled)
{
    placeRecogniser();
    MeetingLocalSpeech speech;
    CancellationToken token;
    std::vector<double> progress;
    QCoro::Task<void> preparing = speech.prepare(
        false, [&](double value) { progress.push_back(value); }, token);
    // The event loop has not been driven since the call, so the cancellation comes before the test
    // lets the preparation complete.
    token.cancel();
    EXPECT_THROW(runBlocking(preparing), CancelledError);
    EXPECT_FALSE(speech.isReady());
    // A cancelled preparation must not leave the object marked as preparing, or this call would be
    // refused as an overlapping one.
    runBlocking(speech.prepare(false, {}));
    EXPECT_TRUE(speech.isReady());
}

TEST_F(MeetingLocalSpeechTest, SwitchesDownloadsForExactlyThePreparation)
{
    // An empty optional stands for an unset variable. Allowing downloads removes HF_HUB_OFFLINE
    // even if it was "0"; forbidding them sets it to "1" whatever stood there.
    const struct {
        const char *name;
        std::optional<QByteArray> before;
        bool allowDownloads;
        std::optional<QByteArray> during;
        bool offlineDuring;
    } cases[] = {
        {"allowed, unset before", {}, true, {}, false},
        {"allowed, set before", QByteArray("0"), true, {}, false},
        {"forbidden, unset before", {}, false, QByteArray("1"), true},
        {"forbidden, set before", QByteArray("yes"), false, QByteArray("1"), true},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        if (test.before)
            environment.set("HF_HUB_OFFLINE", *test.before);
        else
            environment.unset("HF_HUB_OFFLINE");
        // Each case ends once normally and once with an exception, because the variable must be
        // put back on both paths.
        for (const bool fails : {false, true}) {
            std::optional<QByteArray> during;
            bool offlineDuring = false;
            QCoro::Task<void> running = MeetingSpeechModelPreparation::run(
                test.allowDownloads, [&]() -> QCoro::Task<void> {
                    if (qEnvironmentVariableIsSet("HF_HUB_OFFLINE"))
                        during = qgetenv("HF_HUB_OFFLINE");
                    offlineDuring = HubClient::isOffline();
                    if (fails)
                        throw SpeechEngineError::modelUnloadable();
                    // This co_return makes the lambda a coroutine, so the exception above travels
                    // in its task and does not escape from the call itself.
                    co_return;
                });
            if (fails)
                EXPECT_THROW(runBlocking(running), SpeechEngineError);
            else
                runBlocking(running);
            EXPECT_EQ(during, test.during);
            EXPECT_EQ(offlineDuring, test.offlineDuring);
            // An unset variable must be unset again, not come back as an empty one.
            EXPECT_EQ(qEnvironmentVariableIsSet("HF_HUB_OFFLINE"), test.before.has_value());
            if (test.before) {
                EXPECT_EQ(qgetenv("HF_HUB_OFFLINE"), *test.before);
            }
            // This holds even where the variable is back at "yes", so the flag does not simply
            // mirror it.
            EXPECT_FALSE(HubClient::isOffline());
        }
    }

    // A token cancelled beforehand stops the run before its body starts, and offline mode must not
    // stay on.
    CancellationToken cancelled;
    cancelled.cancel();
    bool ran = false;
    EXPECT_THROW(runBlocking(MeetingSpeechModelPreparation::run(
                     false,
                     [&]() -> QCoro::Task<void> {
                         ran = true;
                         co_return;
                     },
                     cancelled)),
                 CancelledError);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(HubClient::isOffline());
}

TEST_F(MeetingLocalSpeechTest, PipelineOnTheTinyModelsTranscribesOnlyTheSpeakingTrack)
{
    const std::vector<float> speech = testing::spokenSamples(temporaryPath(""), QStringLiteral("hello world, a b"));
    if (speech.empty())
        GTEST_SKIP() << "espeak-ng and sox are needed";
    // These random weights turn speech into letters with a fair confidence.
    placeRecogniser(13);
    // One object is both decoder and scorer. Its detector is not prepared, so frames are scored by
    // level and the zeros on others open no utterance.
    auto local = std::make_shared<MeetingLocalSpeech>();
    runBlocking(local->prepare(false, {}));

    const QUuid meeting = QUuid::createUuid();
    const MeetingPipeline::Configuration configuration;
    std::vector<MeetingPipeline::Event> events;
    MeetingPipeline pipeline(meeting, QStringLiteral("account"), local, local, configuration,
                             [&](MeetingPipeline::Event event) -> QCoro::Task<void> {
                                 events.push_back(std::move(event));
                                 co_return;
                             });
    // The added second of silence gives a pause after the last word.
    std::vector<float> you = speech;
    you.resize(you.size() + 16000, 0.0f);
    const std::vector<float> others(you.size(), 0.0f);
    // Both tracks advance together, a second at a time, and the last chunk takes the rest: 40000
    // samples go as 16000, 16000 and 8000.
    for (std::size_t offset = 0; offset < you.size(); offset += 16000) {
        const std::size_t count = std::min<std::size_t>(16000, you.size() - offset);
        for (MeetingTrack track : MeetingTracks::all) {
            MeetingPCMChunk chunk;
            chunk.meetingID = meeting;
            chunk.track = track;
            chunk.start = double(offset) / 16000;
            const std::vector<float> &source = track == MeetingTrack::you ? you : others;
            chunk.samples.assign(source.begin() + std::ptrdiff_t(offset),
                                 source.begin() + std::ptrdiff_t(offset + count));
            ASSERT_TRUE(pipeline.submit(chunk));
        }
    }
    const std::vector<MeetingSegment> segments = runBlocking(pipeline.finish());
    ASSERT_FALSE(segments.empty()) << "the tiny model decoded no letters";
    // The end may lie at most 0.1 s past the spoken part, so the added silence must not count into
    // a segment.
    for (const MeetingSegment &segment : segments) {
        EXPECT_EQ(segment.track, MeetingTrack::you);
        EXPECT_GE(segment.start, 0.0);
        EXPECT_LE(segment.end, double(speech.size()) / 16000 + 0.1);
    }
    // A removal or a warning would be wrong here: each chunk was accepted, and others has no words
    // to echo.
    for (const MeetingPipeline::Event &event : events)
        EXPECT_EQ(event.kind, MeetingPipeline::Event::Kind::upsert) << event.text.toStdString();
}

} // namespace
} // namespace vrell
