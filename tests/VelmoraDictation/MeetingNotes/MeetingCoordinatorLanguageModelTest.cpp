/*
 * Exercises the path from a finished speech-model preparation to the separate language-model
 * download, and how that download ends on success, failure, user cancel and teardown. The first
 * fixture uses a scripted download whose gate, progress and failure the tests set; the second runs
 * the real download and cache against a loopback hub serving a tiny generated model. Both fixtures
 * set languageModel in SetUp, ahead of the make() call in the test. The tests then start
 * prepareModels() and poll the coordinator, because preparation and download finish at different
 * times.
 */
#include "App/LanguageModelDownload.h"
#include "LanguageModel/HelperLanguageModel.h"
#include "LanguageModel/LocalMeetingSummaryModel.h"
#include "LoopbackModelHub.h"
#include "MeetingCoordinatorFixture.h"
#include "TinyLanguageModel.h"
#include "WaitForEvent.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using testing::FakeLanguageModelDownload;

// The preparation makes the speech models ready; the on-device language
// model is fetched afterwards as a task of its own, never a condition of
// meetings.
class MeetingCoordinatorLanguageModelTest : public MeetingCoordinatorTest {
protected:
    void SetUp() override
    {
        MeetingCoordinatorTest::SetUp();
        // The speech models start out missing, so prepareModels() has real work to do and the
        // tests can observe the moment it ends.
        engine->ready = false;
        languageModel = download;
    }

    // Every value either progress takes from now on.
    void recordProgress()
    {
        // Call this after make(), because it connects to the coordinator that exists at that
        // moment. The coordinator is also the context object, so the connection ends with it.
        QObject::connect(coordinator.get(), &MeetingNotesCoordinator::changed, coordinator.get(), [this] {
            // The changed signal covers other state too, so the same progress can be seen
            // repeatedly. Only a value that differs from the last one is kept, and an empty
            // progress is skipped: empty, 0.0, 0.25, 0.25, 0.75 is recorded as 0.0, 0.25, 0.75.
            const auto note = [](QList<double> &values, const std::optional<double> &value) {
                if (value && (values.isEmpty() || values.last() != *value))
                    values.append(*value);
            };
            note(speechProgress, subject().modelProgress());
            note(languageProgress, subject().languageModelProgress());
        });
    }

    // The test keeps its own reference, so it can change the script and read the counters while
    // the coordinator uses the same object.
    std::shared_ptr<FakeLanguageModelDownload> download = std::make_shared<FakeLanguageModelDownload>();
    QList<double> speechProgress;
    QList<double> languageProgress;
};

TEST_F(MeetingCoordinatorLanguageModelTest, FetchesAMissingModelOnItsOwnOnceTheSpeechModelsAreReady)
{
    engine->progressValues = {0.25, 0.75};
    // The closed gate holds the preparation after its last progress value, which gives the test a
    // stable moment to show that no download has begun.
    engine->prepareGate.close();
    download->progressValues = {0.5};
    // A new, unset event keeps the download open until the test sets it, so the meeting can be
    // offered and recorded in between.
    download->gate = AsyncEvent();
    make(true);
    recordProgress();
    // The start is requested while the speech models are missing; it turns into an offer only once
    // they are ready, which the phase check below confirms.
    subject().requestManualStart(false);
    QCoro::Task<void> preparing = subject().prepareModels();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return subject().modelProgress() == 0.75; }, 2000));
    EXPECT_EQ(download->downloads, 0);

    engine->prepareGate.open();
    // The preparation ends while the download is still held at its gate, so it cannot be waiting
    // for the language model.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return !subject().preparingModels(); }, 2000));
    EXPECT_EQ(download->downloads, 1);
    EXPECT_TRUE(subject().modelReady());
    EXPECT_EQ(subject().statusMessage(), QStringLiteral("Local meeting recognition is ready."));
    EXPECT_EQ(subject().phase(), Phase::offered);
    EXPECT_EQ(subject().panel()->model().mode(), IndicatorMode::meetingConsent);
    EXPECT_EQ(subject().languageModelProgress(), 0.5);

    // The offer is accepted while the model still downloads.
    subject().acceptConsent();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return subject().phase() == Phase::recording; }, 5000));
    EXPECT_EQ(subject().languageModelProgress(), 0.5);

    // Letting the download end empties its progress; an empty value, not 1.0, is what marks the
    // end.
    download->gate.set();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return !subject().languageModelProgress(); }, 2000));
    EXPECT_TRUE(download->installed);
    // Neither script contains 0.0. The coordinator reports it itself before the first scripted
    // value arrives.
    EXPECT_EQ(speechProgress, (QList<double>{0.0, 0.25, 0.75}));
    EXPECT_EQ(languageProgress, (QList<double>{0.0, 0.5}));
    EXPECT_EQ(subject().phase(), Phase::recording);
}

TEST_F(MeetingCoordinatorLanguageModelTest, ItsFailureNeverFailsThePreparationAndPreparingAgainRetries)
{
    download->failure = QStringLiteral("The hub could not be reached.");
    make(true);
    subject().requestManualStart(false);
    QCoro::Task<void> preparing = subject().prepareModels();
    // The progress is empty before the download begins as well as after it, so the count is needed
    // to tell the two apart.
    ASSERT_TRUE(vrell::testing::waitWithin(
        [&] { return download->downloads == 1 && !subject().languageModelProgress(); }, 2000));
    EXPECT_FALSE(download->installed);
    EXPECT_TRUE(subject().modelReady());
    EXPECT_EQ(subject().statusMessage(), QStringLiteral("Local meeting recognition is ready."));
    EXPECT_EQ(subject().phase(), Phase::offered);
    // The failed download does not reach the panel either; the offer stands without a message.
    EXPECT_FALSE(subject().panel()->model().state().message);

    subject().declineConsent();
    // With the failure removed, preparing again goes back to the model that is still not
    // installed, although the speech models are ready by now.
    download->failure.reset();
    QCoro::Task<void> again = subject().prepareModels();
    ASSERT_TRUE(
        vrell::testing::waitWithin([&] { return download->installed && !subject().languageModelProgress(); }, 2000));
    EXPECT_EQ(download->downloads, 2);

    // Speech models that could not be prepared fetch nothing.
    download->installed = false;
    engine->ready = false;
    engine->readyAfterPreparation = false;
    engine->prepareFailure = QStringLiteral("The meeting voice model could not be downloaded.");
    QCoro::Task<void> failing = subject().prepareModels();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return !subject().preparingModels(); }, 2000));
    // The count stays at 2 although the model was marked as not installed again, so it is the
    // failed preparation that holds the download back.
    EXPECT_EQ(download->downloads, 2);
    EXPECT_FALSE(subject().languageModelProgress());
    EXPECT_EQ(subject().statusMessage(), QStringLiteral("The meeting voice model could not be downloaded."));
}

TEST_F(MeetingCoordinatorLanguageModelTest, ACancelledPreparationFetchesNothing)
{
    engine->prepareGate.close();
    make(true);
    subject().requestManualStart(false);
    QCoro::Task<void> preparing = subject().prepareModels();
    // No wait is needed here: the call to prepareModels() runs up to the closed gate before it
    // returns, and by then the panel shows the setup.
    ASSERT_EQ(subject().panel()->model().mode(), IndicatorMode::meetingSetup);
    // Declining on the setup panel cancels the preparation itself, and with it the requested
    // meeting, so the phase ends at idle with no message.
    subject().panel()->model().trigger(&IndicatorActions::onDecline);
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return !subject().preparingModels(); }, 2000));
    EXPECT_EQ(download->downloads, 0);
    EXPECT_FALSE(subject().languageModelProgress());
    EXPECT_EQ(subject().phase(), Phase::idle);
    EXPECT_FALSE(subject().statusMessage());
}

// The user may stop the download; the next preparation fetches the still
// missing model again.
TEST_F(MeetingCoordinatorLanguageModelTest, TheUsersCancelStopsTheDownloadAndPreparingAgainRestartsIt)
{
    download->progressValues = {0.3};
    download->gate = AsyncEvent();
    make();
    QCoro::Task<void> preparing = subject().prepareModels();
    // Reaching 0.3 proves the download is under way and held at its gate, so the cancel below
    // meets a running transfer.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return subject().languageModelProgress() == 0.3; }, 2000));

    subject().cancelLanguageModelDownload();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return !subject().languageModelProgress(); }, 2000));
    EXPECT_EQ(download->cancellations, 1);
    EXPECT_FALSE(download->installed);
    // Cancelling touches only the language model; the speech models stay ready.
    EXPECT_TRUE(subject().modelReady());

    // The gate is set before the retry, so the second download runs through instead of stopping
    // where the first one did.
    download->gate.set();
    QCoro::Task<void> again = subject().prepareModels();
    ASSERT_TRUE(
        vrell::testing::waitWithin([&] { return download->installed && !subject().languageModelProgress(); }, 2000));
    EXPECT_EQ(download->downloads, 2);
}

TEST_F(MeetingCoordinatorLanguageModelTest, TeardownStopsTheDownloadAndWaitsForIt)
{
    // The gate is never set in this test, so only a cancellation can end the download.
    download->gate = AsyncEvent();
    make();
    QCoro::Task<void> preparing = subject().prepareModels();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return download->downloads == 1; }, 2000));
    QCoro::Task<void> shutdown = subject().shutdown();
    runBlocking(shutdown);
    // Read straight after shutdown returns, without polling: the cancellation must have happened
    // by then.
    EXPECT_EQ(download->cancellations, 1);
}

// The application's download through the real model cache from a hub on
// the loopback interface.
class MeetingCoordinatorModelHubTest : public MeetingCoordinatorTest {
protected:
    void SetUp() override
    {
        MeetingCoordinatorTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // generated model.
        ASSERT_TRUE(tiny.generated);
        QFile generated(tiny.modelPath());
        ASSERT_TRUE(generated.open(QIODevice::ReadOnly));
        bytes = generated.readAll();
        hub.serve(repository, fileName, bytes);
        hub.useAsEndpoint();
        languageModel = std::make_shared<LanguageModelDownload>(cache);
    }

    const testing::TinyLanguageModel tiny{QStringLiteral(VRELL_LANGUAGE_MODEL_GENERATOR)};
    const QString repository = QStringLiteral("maker/tiny-instruct-GGUF");
    const QString fileName = QStringLiteral("tiny.gguf");
    QByteArray bytes;
    testing::LoopbackModelHub hub;
    // Members are initialized in declaration order, and this one reads repository, fileName and
    // the checksum of tiny, so it must stay below them.
    const LanguageModelCache cache{directory.filePath(QStringLiteral("Models/LanguageModel")), repository, fileName,
                                   tiny.sha256()};
};

// With summaries over the real helper.
TEST_F(MeetingCoordinatorModelHubTest, ThePreparationInstallsTheModelAndSummariesBecomeAvailable)
{
    // The helper is pointed at the path where the cache installs the model, so it has nothing to
    // load until the download is done.
    LanguageModelHelperClient client(
        testing::tinyHelperOptions(cache.modelPath(), QStringLiteral(VRELL_LANGUAGE_MODEL_HELPER)));
    HelperLanguageModel backend(cache, client);
    const LocalMeetingSummaryModel summaries(backend);
    const MeetingSummaryAvailability before = summaries.availability();
    EXPECT_FALSE(before.isAvailable());

    make();
    // While its file is fetched, summaries say the model is being prepared.
    std::optional<MeetingSummaryAvailability> whileFetching;
    // Takes the availability once, at the first change that shows a download progress, so it
    // reflects the fetch and not its outcome.
    QObject::connect(coordinator.get(), &MeetingNotesCoordinator::changed, coordinator.get(), [&] {
        if (!whileFetching && subject().languageModelProgress())
            whileFetching = summaries.availability();
    });
    QCoro::Task<void> preparing = subject().prepareModels();
    // Waiting for the captured value first keeps the empty progress before the download from
    // passing as its end.
    ASSERT_TRUE(testing::waitForEvent([&] { return whileFetching && !subject().languageModelProgress(); }));
    EXPECT_TRUE(cache.isInstalled());
    EXPECT_EQ(hub.downloadsOf(repository, fileName), 1);
    EXPECT_EQ(whileFetching, before);
    EXPECT_TRUE(summaries.availability().isAvailable());
    EXPECT_EQ(subject().statusMessage(), QStringLiteral("Local meeting recognition is ready."));
}

// A hub that holds the model midway: the offer is accepted and recorded
// meanwhile, and teardown ends the transfer without leaving part of it.
TEST_F(MeetingCoordinatorModelHubTest, AnOfferIsAcceptedWhileTheModelIsHeldMidway)
{
    // Replaces the plain reply for /maker/tiny-instruct-GGUF/resolve/main/tiny.gguf with one that
    // stops after half of the bytes.
    hub.server().route("GET", "/" + repository + "/resolve/main/" + fileName,
                       testing::LoopbackHttpServer::Reply::holdMidway(bytes, bytes.size() / 2));
    make(true);
    subject().requestManualStart(false);
    QCoro::Task<void> preparing = subject().prepareModels();
    // An empty optional compares less than a number, so this stays false until a progress above
    // zero is reported.
    ASSERT_TRUE(testing::waitForEvent([&] { return subject().languageModelProgress() > 0.0; }));
    EXPECT_FALSE(subject().preparingModels());
    EXPECT_EQ(subject().phase(), Phase::offered);
    subject().acceptConsent();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return subject().phase() == Phase::recording; }, 5000));
    EXPECT_TRUE(subject().languageModelProgress());

    runBlocking(subject().shutdown());
    EXPECT_FALSE(cache.isInstalled());
    // Hidden files are listed too, so a partial file under a dot name would also be found.
    EXPECT_EQ(QDir(QFileInfo(cache.modelPath()).path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // Released only after the checks, so the shutdown had to end the transfer while the hub was
    // still holding it.
    hub.server().releaseStalled();
}

} // namespace
} // namespace vrell
