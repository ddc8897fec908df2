#include "MeetingCapture/SystemAudioTap.h"
#include "DeliveredAudio.h"
#include "FakeSystemAudioOutput.h"
#include "WaitForEvent.h"

#include <gtest/gtest.h>

#include <QTest>

namespace vrell {
namespace {

using testing::DeliveredAudio;
using testing::errorOf;
using testing::makeTap;
using testing::tone;

class SystemAudioTapTest : public ::testing::Test {
protected:
    HostTime at(double seconds) const { return HostTime(double(context.epochHostTime) + seconds * 1e9); }

    MeetingCaptureContext context = MeetingCaptureContext::startingNow(QUuid::createUuid(), "account");
    std::shared_ptr<testing::FakeSystemAudioOutput> output = std::make_shared<testing::FakeSystemAudioOutput>();
    DeliveredAudio delivered;
};

TEST_F(SystemAudioTapTest, StartsOnceAndNeverAfterAStop)
{
    auto tap = makeTap(delivered, context, output);
    EXPECT_EQ(errorOf(tap->start()), QString());
    EXPECT_EQ(errorOf(tap->start()), QString());
    EXPECT_EQ(output->builds(), 1);
    output->deliver(tone(4800), at(0.0));
    const auto errors = tap->stop().result();
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(output->everythingReleased());
    // stop() returned after the last chunk.
    EXPECT_GT(delivered.chunkCount(), 0u);
    EXPECT_EQ(delivered.chunk(0).track, MeetingTrack::others);
    EXPECT_EQ(errorOf(tap->start()), MeetingCaptureError::cancelled().message());
}

// Players whose streams start or are rewound hand over runs of pieces of a
// few frames at once; they reach the track whole, not as as many buffers.
TEST_F(SystemAudioTapTest, APlayersBurstOfTinyPiecesReachesTheTrackWhole)
{
    auto tap = makeTap(delivered, context, output);
    ASSERT_EQ(errorOf(tap->start()), QString());
    const std::size_t pieceFrames = 12;
    const std::size_t pieces = 48000 / 2 / pieceFrames;
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        const double start = double(piece * pieceFrames) / 48000;
        output->deliver(tone(pieceFrames), at(start), 1);
        output->deliver(tone(pieceFrames), at(start), 2);
    }
    tap->stop().waitForFinished();
    EXPECT_TRUE(delivered.errorTexts().empty());
    EXPECT_NEAR(delivered.recordedSeconds(), 0.5, 1e-3);
}

// Buffers of a whole second, as fast as a server may hand them over, pass
// the mix without overrunning the capture stream.
TEST_F(SystemAudioTapTest, SecondLongBuffersInABurstReachTheTrackWhole)
{
    auto tap = makeTap(delivered, context, output);
    ASSERT_EQ(errorOf(tap->start()), QString());
    for (int second = 0; second < 5; ++second)
        output->deliver(tone(48000), at(second));
    tap->stop().waitForFinished();
    EXPECT_TRUE(delivered.errorTexts().empty());
    EXPECT_NEAR(delivered.recordedSeconds(), 5.0, 1e-3);
}

TEST_F(SystemAudioTapTest, WithoutAnOutputTheStartFailsAndTheTapIsSpent)
{
    output->failBuilds(QStringLiteral("No system audio output is available."));
    auto tap = makeTap(delivered, context, output);
    EXPECT_EQ(errorOf(tap->start()), "No system audio output is available.");
    output->failBuilds(std::nullopt);
    EXPECT_EQ(errorOf(tap->start()), MeetingCaptureError::cancelled().message());
    EXPECT_EQ(output->builds(), 1);
    EXPECT_TRUE(tap->stop().result().empty());
}

TEST_F(SystemAudioTapTest, OutputChangesWithinTheSettlingTimeRebuildOnceAfterTheOldStreamDrained)
{
    auto tap = makeTap(delivered, context, output);
    ASSERT_EQ(errorOf(tap->start()), QString());
    output->deliver(tone(4800), at(0.0));
    for (int notification = 0; notification < 3; ++notification)
        output->changeOutput();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return output->builds() == 2; }));
    const std::size_t oldChunks = delivered.chunkCount();
    EXPECT_GT(oldChunks, 0u);
    output->deliver(tone(4800), at(1.0));
    tap->stop().waitForFinished();

    EXPECT_EQ(output->builds(), 2);
    EXPECT_TRUE(output->everythingReleased());
    EXPECT_TRUE(delivered.errorTexts().empty());
    ASSERT_GT(delivered.chunkCount(), oldChunks);
    EXPECT_GE(delivered.chunk(oldChunks).start, 1.0);
}

TEST_F(SystemAudioTapTest, AStopWithinTheSettlingTimeBuildsNothing)
{
    auto tap = makeTap(delivered, context, output);
    ASSERT_EQ(errorOf(tap->start()), QString());
    output->changeOutput();
    tap->stop().waitForFinished();
    // Past the settling time the queued rebuild finds the tap stopped.
    EXPECT_FALSE(vrell::testing::waitWithin([&] { return output->builds() > 1; },
                                            int(SystemAudioTap::rebuildDebounce.count()) * 2));
}

TEST_F(SystemAudioTapTest, AReleaseTheServerRefusesIsReportedOnceAndRetriedUntilItSucceeds)
{
    auto tap = makeTap(delivered, context, output);
    ASSERT_EQ(errorOf(tap->start()), QString());
    output->failReleases(2);
    const auto errors = tap->stop().result();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().message(), "Release system audio device failed (-1).");
    // Retried after 0.25 s (refused again), then after 0.5 s: three attempts in
    // all. (Whether the retries have run yet depends on the machine's pace.)
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return output->everythingReleased(); }, 5'000));
    EXPECT_EQ(output->releaseAttempts(), 3);
}

TEST_F(SystemAudioTapTest, AFailingStreamEndsSystemAudioWithOneReport)
{
    const struct {
        const char *name;
        std::vector<float> samples;
        bool clock;
        const char *message;
    } cases[] = {
        {"no capture clock", tone(480), false, "System audio did not provide a valid capture clock."},
        {"over a second", tone(48'001), true, "System audio buffer exceeded its safety limit."},
        {"over 65536 frames", std::vector<float>(65'537, 0.1f), true, "System audio buffer exceeded its safety limit."},
    };
    for (const auto &failing : cases) {
        SCOPED_TRACE(failing.name);
        DeliveredAudio seen;
        auto fake = std::make_shared<testing::FakeSystemAudioOutput>();
        auto tap = makeTap(seen, context, fake);
        ASSERT_EQ(errorOf(tap->start()), QString());
        fake->deliver(failing.samples, failing.clock ? at(0.0) : 0);
        fake->deliver(tone(480), 0);
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return fake->everythingReleased(); }));
        fake->changeOutput();
        tap->stop().waitForFinished();
        EXPECT_EQ(seen.errorTexts(), std::vector<QString>{failing.message});
        EXPECT_EQ(fake->builds(), 1);
    }
}

TEST_F(SystemAudioTapTest, AFailedRebuildEndsSystemAudio)
{
    auto tap = makeTap(delivered, context, output);
    ASSERT_EQ(errorOf(tap->start()), QString());
    output->failBuilds(QStringLiteral("No system audio output is available."));
    output->changeOutput();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return !delivered.errorTexts().empty(); }));
    EXPECT_EQ(delivered.errorTexts(), std::vector<QString>{"No system audio output is available."});
    tap->stop().waitForFinished();
    EXPECT_EQ(output->builds(), 2);
}

// A tap torn down with its owner, the application close behind: its shutdown
// (releasing the recording, handing streams to the thread pool) must not be
// left to run after the destructor, when the pool may be gone. The streams
// drain after the test, so their consumers hold nothing of it.
TEST_F(SystemAudioTapTest, ADestroyedTapHasReleasedItsRecording)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto fake = std::make_shared<testing::FakeSystemAudioOutput>();
        auto tap = std::make_unique<SystemAudioTap>(
            context, [](MeetingPCMChunk) {}, [](float) {}, [](const MeetingCaptureError &) {}, fake);
        ASSERT_EQ(errorOf(tap->start()), QString());
        fake->deliver(tone(4800), at(0.0));
        tap.reset();
        EXPECT_EQ(fake->releaseAttempts(), 1);
        EXPECT_TRUE(fake->everythingReleased());
    }
}

// The owner may drop the tap from the tap's own error report.
TEST_F(SystemAudioTapTest, ATapDestroyedFromItsOwnErrorReportShutsDown)
{
    std::unique_ptr<SystemAudioTap> tap;
    std::atomic<bool> destroyed = false;
    tap = std::make_unique<SystemAudioTap>(
        context, [](MeetingPCMChunk) {}, [](float) {},
        [&](const MeetingCaptureError &) {
            tap.reset();
            destroyed = true;
        },
        output);
    ASSERT_EQ(errorOf(tap->start()), QString());
    output->failBuilds(QStringLiteral("No system audio output is available."));
    output->changeOutput();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return destroyed.load(); }));
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return output->everythingReleased(); }));
    EXPECT_EQ(output->builds(), 2);
}

} // namespace
} // namespace vrell
