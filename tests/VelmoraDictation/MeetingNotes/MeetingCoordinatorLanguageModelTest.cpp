#include "App/LanguageModelDownload.h"
#include "LanguageModel/HelperLanguageModel.h"
#include "LanguageModel/LocalMeetingSummaryModel.h"
#include "LoopbackModelHub.h"
#include "MeetingCoordinatorFixture.h"
#include "TinyLanguageModel.h"

#include <QFile>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using testing::FakeLanguageModelDownload;

// The preparation fetches the on-device language model after the speech
// models, without making it a condition of meetings.
class MeetingCoordinatorLanguageModelTest : public MeetingCoordinatorTest {
protected:
    void SetUp() override
    {
        MeetingCoordinatorTest::SetUp();
        engine->ready = false;
        languageModel = download;
    }

    // Every progress value the coordinator publishes from now on.
    void recordProgress()
    {
        QObject::connect(coordinator.get(), &MeetingNotesCoordinator::changed, coordinator.get(), [this] {
            if (subject().modelProgress() && (published.isEmpty() || published.last() != *subject().modelProgress()))
                published.append(*subject().modelProgress());
        });
    }

    std::shared_ptr<FakeLanguageModelDownload> download = std::make_shared<FakeLanguageModelDownload>();
    QList<double> published;
};

TEST_F(MeetingCoordinatorLanguageModelTest, FetchesAMissingModelAfterTheSpeechModelsWithOneRisingBar)
{
    engine->progressValues = {0.25, 0.75};
    engine->prepareGate.close();
    download->progressValues = {0.5, 1.0};
    download->gate = AsyncEvent();
    make(true);
    recordProgress();
    subject().requestManualStart(false);
    QCoro::Task<void> preparing = subject().prepareModels();
    ASSERT_TRUE(QTest::qWaitFor([&] { return subject().modelProgress() == 0.375; }, 2000));
    EXPECT_EQ(download->downloads, 0);

    engine->prepareGate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return download->downloads == 1; }, 2000));
    EXPECT_TRUE(subject().preparingModels());
    EXPECT_EQ(subject().phase(), Phase::preparing);
    EXPECT_EQ(subject().panel()->model().mode(), IndicatorMode::meetingSetup);

    download->gate.set();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !subject().preparingModels(); }, 2000));
    EXPECT_TRUE(download->installed);
    EXPECT_TRUE(subject().modelReady());
    EXPECT_EQ(subject().statusMessage(), QStringLiteral("Local meeting recognition is ready."));
    EXPECT_EQ(subject().phase(), Phase::offered);
    EXPECT_EQ(published, (QList<double>{0.0, 0.125, 0.375, 0.75, 1.0}));

    // Once installed, the speech models fill the bar alone again.
    published.clear();
    engine->prepareGate.close();
    QCoro::Task<void> again = subject().prepareModels();
    ASSERT_TRUE(QTest::qWaitFor([&] { return subject().modelProgress() == 0.75; }, 2000));
    engine->prepareGate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !subject().preparingModels(); }, 2000));
    EXPECT_EQ(published, (QList<double>{0.0, 0.25, 0.75}));
    EXPECT_EQ(download->downloads, 1);
}

TEST_F(MeetingCoordinatorLanguageModelTest, ItsFailureNeverFailsThePreparation)
{
    download->failure = QStringLiteral("The hub could not be reached.");
    make(true);
    subject().requestManualStart(false);
    QCoro::Task<void> preparing = subject().prepareModels();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !subject().preparingModels(); }, 2000));
    EXPECT_EQ(download->downloads, 1);
    EXPECT_FALSE(download->installed);
    EXPECT_TRUE(subject().modelReady());
    EXPECT_EQ(subject().statusMessage(), QStringLiteral("Local meeting recognition is ready."));
    EXPECT_EQ(subject().phase(), Phase::offered);
    EXPECT_FALSE(subject().panel()->model().state().message);

    // Speech models that could not be prepared fetch nothing more.
    subject().declineConsent();
    engine->readyAfterPreparation = false;
    engine->prepareFailure = QStringLiteral("The meeting voice model could not be downloaded.");
    QCoro::Task<void> failing = subject().prepareModels();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !subject().preparingModels(); }, 2000));
    EXPECT_EQ(download->downloads, 1);
    EXPECT_EQ(subject().statusMessage(), QStringLiteral("The meeting voice model could not be downloaded."));
}

TEST_F(MeetingCoordinatorLanguageModelTest, CancellingThePreparationStopsTheDownload)
{
    download->gate = AsyncEvent();
    make(true);
    subject().requestManualStart(false);
    QCoro::Task<void> preparing = subject().prepareModels();
    ASSERT_TRUE(QTest::qWaitFor([&] { return download->downloads == 1; }, 2000));
    ASSERT_EQ(subject().panel()->model().mode(), IndicatorMode::meetingSetup);
    subject().panel()->model().trigger(&IndicatorActions::onDecline);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !subject().preparingModels(); }, 2000));
    EXPECT_EQ(download->cancellations, 1);
    EXPECT_EQ(subject().phase(), Phase::idle);
    EXPECT_FALSE(subject().statusMessage());
    EXPECT_TRUE(subject().modelReady());
    EXPECT_FALSE(subject().consent().pendingRequest());
}

TEST_F(MeetingCoordinatorLanguageModelTest, TeardownStopsTheDownloadAndWaitsForIt)
{
    download->gate = AsyncEvent();
    make();
    QCoro::Task<void> preparing = subject().prepareModels();
    ASSERT_TRUE(QTest::qWaitFor([&] { return download->downloads == 1; }, 2000));
    QCoro::Task<void> shutdown = subject().shutdown();
    runBlocking(shutdown);
    EXPECT_EQ(download->cancellations, 1);
    EXPECT_FALSE(subject().statusMessage());
}

// The application's download through the real model cache from a hub on
// the loopback interface, with summaries over the real helper.
TEST_F(MeetingCoordinatorLanguageModelTest, ThePreparationInstallsTheModelAndSummariesBecomeAvailable)
{
    const testing::TinyLanguageModel tiny{QStringLiteral(VRELL_LANGUAGE_MODEL_GENERATOR)};
    ASSERT_TRUE(tiny.generated);
    QFile generated(tiny.modelPath());
    ASSERT_TRUE(generated.open(QIODevice::ReadOnly));
    const QString repository = QStringLiteral("maker/tiny-instruct-GGUF");
    const QString fileName = QStringLiteral("tiny.gguf");
    testing::LoopbackModelHub hub;
    hub.serve(repository, fileName, generated.readAll());
    hub.useAsEndpoint();

    const LanguageModelCache cache(directory.filePath(QStringLiteral("Models/LanguageModel")), repository, fileName);
    LanguageModelHelperClient client(
        testing::tinyHelperOptions(cache.modelPath(), QStringLiteral(VRELL_LANGUAGE_MODEL_HELPER)));
    HelperLanguageModel backend(cache, client);
    const LocalMeetingSummaryModel summaries(backend);
    languageModel = std::make_shared<LanguageModelDownload>(cache);
    const MeetingSummaryAvailability before = summaries.availability();
    EXPECT_FALSE(before.isAvailable());

    make();
    // While its file is fetched, summaries say the model is being prepared.
    std::optional<MeetingSummaryAvailability> whileFetching;
    QObject::connect(coordinator.get(), &MeetingNotesCoordinator::changed, coordinator.get(), [&] {
        if (!whileFetching && subject().modelProgress() > MeetingNotesCoordinator::speechShareOfProgress)
            whileFetching = summaries.availability();
    });
    QCoro::Task<void> preparing = subject().prepareModels();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !subject().preparingModels(); }, 20000));
    EXPECT_TRUE(cache.isInstalled());
    EXPECT_EQ(hub.downloadsOf(repository, fileName), 1);
    EXPECT_EQ(whileFetching, before);
    EXPECT_TRUE(summaries.availability().isAvailable());
    EXPECT_EQ(subject().statusMessage(), QStringLiteral("Local meeting recognition is ready."));
}

} // namespace
} // namespace vrell
