/*
 * Runs the local meeting engine on small real speech models, with fake capture devices and a
 * scripted speaker separator. Each test makes an engine from the fixture, prepares it, and then
 * looks at the warning, the readiness, the separator it holds or the sessions it makes. The
 * fixture's fields are shared with the factories given to the engine, so a test steers a running
 * engine by changing them: the clock, the fake microphone and system audio, and whether the next
 * separator's loader fails. The last test takes a session from start to finish.
 */
#include "MeetingTranscription/LocalMeetingEngine.h"
#include "AsyncEvent.h"
#include "FakeMeetingMicrophoneBackend.h"
#include "FakeSystemAudioOutput.h"
#include "MeetingCapture/MeetingMicCapture.h"
#include "MeetingCapture/SystemAudioTap.h"
#include "MeetingTranscription/MeetingLocalSpeech.h"
#include "Meetings/MeetingCaptureHooks.h"
#include "RunBlocking.h"
#include "SpeakerSeparation/SpeakerSeparator.h"
#include "SpokenAudio.h"
#include "TinyMeetingModelsTest.h"
#include "WaitForEvent.h"

#include <QDir>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>

using namespace vrell;

namespace {

const QString voiceActivityWarning = QStringLiteral(
    "Voice activity uses audio levels because the optional local model could not be prepared.");
const QString separationWarning = QStringLiteral(
    "Speaker separation is unavailable; other participants will remain labeled Others.");

// Random weights whose decodings of speech clear the session's confidence
// floor of 0.2, so segments come out of a meeting.
constexpr unsigned recogniserSeed = 2;

// Finds no turns; when asked to, only once the test releases it.
class NoTurns final : public MeetingSpeakerDiarizing {
public:
    bool waits = false;
    AsyncEvent started;
    AsyncEvent release;

    QCoro::Task<std::vector<SpeakerTurn>> turns(QString, ProgressCallback, CancellationToken) override
    {
        // Set before the wait, so a test can tell that a separation is inside this call and will
        // stay there until release.
        started.set();
        if (waits) {
            // The coroutine waits on its own copy, which lives in its frame. The test sets the
            // member, so copies have to share one state.
            const AsyncEvent released = release;
            co_await released.future();
        }
        co_return {};
    }
};

SpeakerSeparator::Labelling trackLabels(const std::vector<MeetingSegment> &segments, const std::vector<SpeakerTurn> &)
{
    // The turns are ignored and the segments come back unchanged, so a separation with this
    // labelling always succeeds with the two track names.
    return {segments,
            {{QStringLiteral("you"), QStringLiteral("You")}, {QStringLiteral("others"), QStringLiteral("Others")}}};
}

// The engine on its real speech models (the tiny recogniser in the model
// cache, the detector on a loopback hub when served), with separators whose
// loader fails or succeeds as the test says, and capture on fakes.
class LocalMeetingEngineTest : public vrell::testing::TinyMeetingModelsTest {
protected:
    void SetUp() override
    {
        TinyMeetingModelsTest::SetUp();
        // The base class has to set up first. Only the recogniser is placed here; a test that
        // wants the detector as well calls placeDetector, and one that does not gets the voice
        // activity warning.
        placeRecogniser(recogniserSeed);
    }

    std::unique_ptr<LocalMeetingEngine> makeEngine()
    {
        return std::make_unique<LocalMeetingEngine>(
            nullptr,
            [this] {
                // Counts how often the engine asks for a separator, which is how the tests see a
                // replacement being made.
                ++separatorsMade;
                // Copied when the separator is made, so changing separatorFails later affects only
                // separators made after that. It has to be set before the engine asks for one.
                const bool fails = separatorFails;
                return SpeakerSeparator::make(
                    [fails, diarizer = diarizer](bool, SpeakerSeparator::ProgressCallback, CancellationToken)
                        -> QCoro::Task<std::shared_ptr<MeetingSpeakerDiarizing>> {
                        // Thrown inside the coroutine, so it reaches whoever awaits the loader and
                        // not the code that makes the separator.
                        if (fails)
                            throw std::runtime_error("no diarization models");
                        // Every separator of a test gets this same diarizer, so its events can be
                        // used whichever separator is running.
                        co_return diarizer;
                    },
                    trackLabels);
            },
            devices());
    }

    MeetingSession::CaptureDevices devices()
    {
        // The factories and the clock read the fixture through this, so the fixture has to outlive
        // the engine and its sessions. The clock is read anew at each call; moving the field moves
        // the session's time.
        return {[this](MeetingCaptureContext context, MeetingCaptureStream::ChunkConsumer onChunk,
                       MeetingCaptureStream::LevelConsumer onLevel, MeetingCaptureStream::ErrorConsumer onError) {
                    return std::make_unique<MeetingMicCapture>(
                        context, std::move(onChunk), std::move(onLevel), std::move(onError), [] { return true; },
                        [this] { return std::make_unique<vrell::testing::FakeMeetingMicrophoneBackend>(microphone); });
                },
                [this](MeetingCaptureContext context, MeetingCaptureStream::ChunkConsumer onChunk,
                       MeetingCaptureStream::LevelConsumer onLevel, MeetingCaptureStream::ErrorConsumer onError) {
                    return std::make_unique<SystemAudioTap>(context, std::move(onChunk), std::move(onLevel),
                                                            std::move(onError), systemAudio);
                },
                [this] { return clock; }};
    }

    // The text of the warning prepare() ends with; empty when it returned.
    static QString warningOf(LocalMeetingEngine &engine, bool diarization, std::vector<double> *progress = nullptr)
    {
        try {
            // Only a coordinator error is turned into text. A cancellation or any other exception
            // goes on to the test.
            runBlocking(engine.prepare(
                diarization,
                [progress](double value) {
                    if (progress)
                        progress->push_back(value);
                },
                CancellationToken()));
        } catch (const MeetingCoordinatorError &error) {
            return error.message();
        }
        return {};
    }

    std::unique_ptr<MeetingSessionDriving> makeSession(LocalMeetingEngine &engine, bool diarization = false)
    {
        // Each call takes a new directory, meeting-1, meeting-2 and so on. The count goes up even
        // when the engine refuses, and starts again for each test because every test gets its own
        // fixture.
        return engine.makeSession(QUuid::createUuid(), QStringLiteral("account"),
                                  temporaryPath(QStringLiteral("meeting-%1").arg(++sessionsMade)), false, std::nullopt,
                                  diarization,
                                  {[] { return true; }, [](const std::vector<MeetingSegment> &) {}, [](float, float) {},
                                   [](const QString &) {}, [](const QString &) {}});
    }

    bool separatorFails = false;
    std::shared_ptr<NoTurns> diarizer = std::make_shared<NoTurns>();
    int separatorsMade = 0;
    int sessionsMade = 0;
    // Counted in nanoseconds: the last test adds 1'000'000'000 for each second of sound. The start
    // value is thus 1000 seconds.
    HostTime clock = 1'000'000'000'000;
    std::shared_ptr<vrell::testing::FakeMicrophoneRuns> microphone =
        std::make_shared<vrell::testing::FakeMicrophoneRuns>();
    std::shared_ptr<vrell::testing::FakeSystemAudioOutput> systemAudio =
        std::make_shared<vrell::testing::FakeSystemAudioOutput>();
};

} // namespace

TEST_F(LocalMeetingEngineTest, MakesNoSessionBeforeTheRecogniserIsReady)
{
    auto engine = makeEngine();
    EXPECT_FALSE(engine->isReady());
    try {
        makeSession(*engine);
        FAIL() << "a session was made";
    } catch (const MeetingCoordinatorError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Prepare the local meeting voice model first."));
    }
    // The refusal must come before anything is written, so the directory meant for the session may
    // not exist.
    EXPECT_FALSE(QDir(temporaryPath(QStringLiteral("meeting-1"))).exists());
}

TEST_F(LocalMeetingEngineTest, PrepareGathersTheOptionalModelsIntoOneWarning)
{
    struct Case {
        const char *name;
        bool detector;
        bool diarization;
        bool separatorFails;
        QString warning;
    };
    const QString opening = QStringLiteral("Local transcription is ready. ");
    // The second and the last case have a failing separator but no diarization, and neither
    // warning mentions separation: the loader's failure counts only when diarization is asked for.
    const std::vector<Case> cases{
        {"everything ready", true, true, false, {}},
        {"detector missing, no diarization", false, false, true, opening + voiceActivityWarning},
        {"separator fails", true, true, true, opening + separationWarning},
        {"both fail", false, true, true, opening + voiceActivityWarning + QLatin1Char(' ') + separationWarning},
        {"separator not asked without diarization", true, false, true, {}},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        // The model placed for an earlier case would still be there, and a case without the
        // detector would then find it.
        QFile::remove(MeetingLocalSpeech::voiceActivityModelPath());
        if (item.detector)
            placeDetector();
        separatorFails = item.separatorFails;
        auto engine = makeEngine();
        EXPECT_EQ(warningOf(*engine, item.diarization), item.warning);
        EXPECT_TRUE(engine->isReady());
        // A warning does not block a meeting. With the recogniser ready a session can be made even
        // when both optional models failed.
        EXPECT_NO_THROW(makeSession(*engine));
    }
}

// A cancelled preparation ends as a cancellation and leaves nothing
// behind that would refuse the next one.
TEST_F(LocalMeetingEngineTest, ACancelledPreparationEndsAndTheNextOneRuns)
{
    placeDetector();
    auto engine = makeEngine();
    const CancellationToken token;
    // Cancelled before the call, so the outcome does not depend on how far the preparation would
    // have got.
    token.cancel();
    EXPECT_THROW(runBlocking(engine->prepare(
                     false, [](double) {}, token)),
                 CancelledError);
    // The same engine is used with a fresh token, so a preparation still marked as running would
    // show up here.
    EXPECT_EQ(warningOf(*engine, false), QString());
    EXPECT_TRUE(engine->isReady());
}

TEST_F(LocalMeetingEngineTest, APreparedEngineIsReadyAgainAtOnceAndAsksTheSeparatorAgain)
{
    placeDetector();
    auto engine = makeEngine();
    EXPECT_EQ(warningOf(*engine, true), QString());
    const auto separator = engine->separator();
    EXPECT_TRUE(separator->isReady());
    EXPECT_EQ(warningOf(*engine, true), QString());
    // A second preparation keeps the separator object it already has, so sessions made earlier
    // still share it with the engine.
    EXPECT_EQ(engine->separator(), separator);
}

// An earlier meeting still being separated keeps the separator busy; the
// next meeting's preparation must not call separation unavailable for that.
TEST_F(LocalMeetingEngineTest, ASeparationStillRunningLeavesPreparationWithoutWarning)
{
    placeDetector();
    // Set before the separation starts, since turns reads it once on entry. Preparing does not
    // call turns, or the next step would never return.
    diarizer->waits = true;
    auto engine = makeEngine();
    ASSERT_EQ(warningOf(*engine, true), QString());
    const auto separator = engine->separator();
    // The task runs without being awaited and is kept in a variable, so that it can be finished
    // after the second preparation.
    QCoro::Task<SpeakerSeparator::Result> separation = separator->separate(
        {}, QUrl::fromLocalFile(temporaryPath(QStringLiteral("others.caf"))), QUuid::createUuid(), [](double) {});
    // Without this wait the second preparation could run before the separator is really busy, and
    // the test would prove nothing.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return diarizer->started.isSet(); }, 5000));

    std::vector<double> progress;
    EXPECT_EQ(warningOf(*engine, true, &progress), QString());
    EXPECT_FALSE(progress.empty());
    // Progress must still reach its end although the busy separator is passed over.
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    // Has to come before the blocking wait on the separation, which would otherwise never end.
    diarizer->release.set();
    EXPECT_FALSE(runBlocking(separation).cancelled);
    EXPECT_EQ(separatorsMade, 1);
}

TEST_F(LocalMeetingEngineTest, ACancelledSessionsSeparatorIsReplacedOnlyWhileTheEngineStillHoldsIt)
{
    placeDetector();
    auto engine = makeEngine();
    ASSERT_EQ(warningOf(*engine, true), QString());
    const auto first = engine->separator();
    // Both sessions are made while the engine holds the same separator, so each of them is tied to
    // the first one.
    auto older = makeSession(*engine, true);
    auto newer = makeSession(*engine, true);

    // The cancelled session's separator is still the engine's current one, so it is given up and a
    // second one is made.
    runBlocking(newer->cancel());
    const auto replacement = engine->separator();
    EXPECT_NE(replacement, first);
    EXPECT_FALSE(replacement->isReady()) << "the new separator has to be prepared again";
    EXPECT_FALSE(first->isReady());
    EXPECT_EQ(separatorsMade, 2);

    // This session still refers to the first separator, which the engine no longer holds.
    // Replacing again would throw away one that a later meeting may already be using.
    runBlocking(older->cancel());
    EXPECT_EQ(engine->separator(), replacement);
    EXPECT_EQ(separatorsMade, 2);
}

// A whole meeting through the engine's session: spoken words on the
// microphone, silence on the system audio, the real track writer and the
// pipeline on the tiny recogniser.
TEST_F(LocalMeetingEngineTest, AMeetingOnTheTinyRecogniserEndsWithSortedSegmentsAndTheRecordingsLength)
{
    const std::vector<float> speech = vrell::testing::spokenSamples(temporaryPath(QString()),
                                                                    QStringLiteral("hello world"));
    ASSERT_FALSE(speech.empty()) << "espeak-ng and sox are needed";
    auto engine = makeEngine();
    // The detector was not placed, so this meeting also covers finding speech by audio level.
    EXPECT_EQ(warningOf(*engine, false), QStringLiteral("Local transcription is ready. ") + voiceActivityWarning);
    auto session = makeSession(*engine);
    runBlocking(session->start());

    // The capture devices hand over 48 kHz buffers of at most a second.
    const std::size_t perSecond = 16000;
    // Rounds up to whole seconds and adds one of silence, so the speech has ended before the
    // recording does. With 20000 samples that is 2 + 1 = 3 seconds.
    const std::size_t seconds = (speech.size() + perSecond - 1) / perSecond + 1;
    for (std::size_t second = 0; second < seconds; ++second) {
        std::vector<float> buffer(48000, 0.0f);
        for (std::size_t index = 0; index < 48000; ++index) {
            // The speech has 16000 samples a second and the buffer 48000, so each sample is
            // repeated three times: buffer places 0 to 2 take sample 0, places 3 to 5 take sample
            // 1.
            const std::size_t source = second * perSecond + index / 3;
            if (source < speech.size())
                buffer[index] = speech[source];
        }
        // Both tracks get the same host time for the same second, which keeps them aligned. The
        // clock field itself stays still until all the sound is delivered.
        microphone->deliver(buffer, clock + HostTime(second) * 1'000'000'000);
        systemAudio->deliver(std::vector<float>(48000, 0.0f), clock + HostTime(second) * 1'000'000'000);
    }
    // Makes the next release of the system audio fail, so finishing has a cleanup problem to
    // report. The result must carry that message and still contain the segments.
    systemAudio->failReleases(1);
    // Ends the meeting a quarter of a second after the last buffer. The expected duration includes
    // that quarter, so it has to follow the clock and not the amount of sound received.
    clock += HostTime(seconds) * 1'000'000'000 + 250'000'000;
    const MeetingSessionResult result = runBlocking(session->finish());

    EXPECT_EQ(result.message, QStringLiteral("System audio cleanup needs a retry."));
    // The tolerance is one sample at 16000 a second.
    EXPECT_NEAR(result.duration, double(seconds) + 0.25, 1.0 / 16000);
    EXPECT_TRUE(result.roster.empty());
    ASSERT_FALSE(result.segments.empty()) << "the tiny recogniser decoded nothing it was sure of";
    // Equal start times pass, since the comparison is strict.
    EXPECT_TRUE(std::is_sorted(result.segments.begin(), result.segments.end(),
                               [](const MeetingSegment &a, const MeetingSegment &b) { return a.start < b.start; }));
    for (const MeetingSegment &segment : result.segments) {
        // The system audio was silent, so a segment on the other track would be invented text.
        EXPECT_EQ(segment.track, MeetingTrack::you);
        // Segments have to end with the speech, give or take a tenth of a second, and not run on
        // into the added silence. With 20000 samples the limit is 1.35 seconds.
        EXPECT_LE(segment.end, double(speech.size()) / 16000 + 0.1);
    }
}
