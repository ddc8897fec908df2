#include "Clock.h"
#include "ModelDirectories.h"
#include "ModelRepositories.h"
#include "RealEngineCollaborators.h"
#include "RunBlocking.h"
#include "Support/SettingsStore.h"
#include "TinyMeetingModelsTest.h"
#include "WaitForEvent.h"

#include <QDir>
#include <QSettings>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using Reply = testing::LoopbackHttpServer::Reply;

// The coordinator's preparation over the real meeting engine, whose
// recogniser comes from a model hub on the loopback interface.
class MeetingPreparationTest : public testing::TinyMeetingModelsTest {
protected:
    void SetUp() override
    {
        TinyMeetingModelsTest::SetUp();
        placeDetector();
        hub.serve(repository, file, recogniser);
        settings.setMeetingDiarization(false);
    }

    void TearDown() override
    {
        if (coordinator)
            runBlocking(coordinator->shutdown());
        coordinator.reset();
        TinyMeetingModelsTest::TearDown();
    }

    // The recogniser's download sends half of the file and then holds.
    void holdTheRecogniserMidway()
    {
        hub.server().route("GET", "/" + repository + "/resolve/main/" + file,
                           Reply::holdMidway(recogniser, recogniser.size() / 2));
    }

    QStringList filesBesideTheRecogniser() const
    {
        return QDir(ModelDirectories::parakeet()).entryList(QDir::Files | QDir::Hidden);
    }

    MeetingNotesCoordinator &make()
    {
        coordinator = std::make_unique<MeetingNotesCoordinator>(testing::realEngineCollaborators(
            settings, stateDirectory(), clock, [] { return MeetingSummaryAvailability::available(); }));
        return *coordinator;
    }

    const QString repository = QString::fromUtf8(ModelRepositories::parakeetRepository);
    const QString file = QString::fromUtf8(ModelRepositories::parakeetModelFile);
    const QByteArray recogniser = testing::TinyModels::parakeet();
    QSettings defaults{temporaryPath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    SettingsStore settings{defaults, {}};
    const SystemClock clock;
    std::unique_ptr<MeetingNotesCoordinator> coordinator;
};

// Cancelling reaches the recogniser's transfer: the preparation ends without
// waiting for the server, keeps none of the bytes, and preparing again
// fetches afresh instead of being refused as still preparing.
TEST_F(MeetingPreparationTest, CancellingEndsTheModelDownloadAndPreparingAgainFetchesAfresh)
{
    holdTheRecogniserMidway();
    MeetingNotesCoordinator &subject = make();
    QCoro::Task<void> preparing = subject.prepareModels();
    ASSERT_TRUE(testing::waitForEvent([&] { return subject.modelProgress() > 0.0; }));
    ASSERT_EQ(hub.server().heldConnections(), 1);
    subject.cancelPreparation();
    // The hub client's own time-out would drop the connection after a minute;
    // the cancel drops it at once.
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return hub.server().heldConnections() == 0; }, 30000))
        << "the cancel did not reach the transfer";
    ASSERT_TRUE(testing::waitForEvent([&] { return !subject.preparingModels(); }));
    EXPECT_FALSE(subject.modelReady());
    EXPECT_EQ(subject.statusMessage(), std::nullopt);
    EXPECT_EQ(filesBesideTheRecogniser(), QStringList());

    hub.server().route("GET", "/" + repository + "/resolve/main/" + file, Reply::bytes(recogniser));
    runBlocking(subject.prepareModels());
    EXPECT_TRUE(subject.modelReady()) << subject.statusMessage().value_or(QString()).toStdString();
    EXPECT_EQ(subject.statusMessage(), QStringLiteral("Local meeting recognition is ready."));
    EXPECT_EQ(hub.downloadsOf(repository, file), 2);
    EXPECT_EQ(filesBesideTheRecogniser(), (QStringList{file, file + ".sha256"})) << "the model and its listed digest";
}

} // namespace
} // namespace vrell
