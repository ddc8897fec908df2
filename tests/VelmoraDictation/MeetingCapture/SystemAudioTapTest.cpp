#include "MeetingCapture/SystemAudioTap.h"
#include "FakeSystemAudioOutput.h"
#include "Platform/PlatformServices.h"
#include "PulseAudioDaemon.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>

namespace vrell {
namespace {

struct Delivered {
    mutable std::mutex lock;
    std::vector<MeetingPCMChunk> chunks;
    std::vector<float> levels;
    std::vector<QString> errors;

    std::size_t chunkCount() const
    {
        std::lock_guard guard(lock);
        return chunks.size();
    }
    std::vector<QString> errorTexts() const
    {
        std::lock_guard guard(lock);
        return errors;
    }
};

std::vector<float> tone(std::size_t frames)
{
    std::vector<float> samples(frames);
    for (std::size_t frame = 0; frame < frames; ++frame)
        samples[frame] = float(0.5 * std::sin(2 * std::numbers::pi * 440 * double(frame) / 48000));
    return samples;
}

std::unique_ptr<SystemAudioTap> makeTap(Delivered &delivered, const MeetingCaptureContext &context,
                                        std::shared_ptr<SystemAudioOutput> output)
{
    return std::make_unique<SystemAudioTap>(
        context,
        [&delivered](MeetingPCMChunk chunk) {
            std::lock_guard guard(delivered.lock);
            delivered.chunks.push_back(std::move(chunk));
        },
        [&delivered](float level) {
            std::lock_guard guard(delivered.lock);
            delivered.levels.push_back(level);
        },
        [&delivered](const MeetingCaptureError &error) {
            std::lock_guard guard(delivered.lock);
            delivered.errors.push_back(error.message());
        },
        std::move(output));
}

QString errorOf(QFuture<void> future)
{
    try {
        future.waitForFinished();
    } catch (const MeetingCaptureError &error) {
        return error.message();
    }
    return {};
}

class SystemAudioTapTest : public ::testing::Test {
protected:
    HostTime at(double seconds) const { return HostTime(double(context.epochHostTime) + seconds * 1e9); }

    MeetingCaptureContext context = MeetingCaptureContext::startingNow(QUuid::createUuid(), "account");
    std::shared_ptr<testing::FakeSystemAudioOutput> output = std::make_shared<testing::FakeSystemAudioOutput>();
    Delivered delivered;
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
    EXPECT_EQ(delivered.chunks.front().track, MeetingTrack::others);
    EXPECT_EQ(errorOf(tap->start()), MeetingCaptureError::cancelled().message());
}

TEST_F(SystemAudioTapTest, WithoutAnOutputTheStartFailsAndTheTapIsSpent)
{
    output->buildError = QStringLiteral("No system audio output is available.");
    auto tap = makeTap(delivered, context, output);
    EXPECT_EQ(errorOf(tap->start()), "No system audio output is available.");
    output->buildError.reset();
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return output->builds() == 2; }));
    const std::size_t oldChunks = delivered.chunkCount();
    EXPECT_GT(oldChunks, 0u);
    output->deliver(tone(4800), at(1.0));
    tap->stop().waitForFinished();

    EXPECT_EQ(output->builds(), 2);
    EXPECT_TRUE(output->everythingReleased());
    EXPECT_TRUE(delivered.errorTexts().empty());
    ASSERT_GT(delivered.chunks.size(), oldChunks);
    EXPECT_GE(delivered.chunks[oldChunks].start, 1.0);
}

TEST_F(SystemAudioTapTest, AStopWithinTheSettlingTimeBuildsNothing)
{
    auto tap = makeTap(delivered, context, output);
    ASSERT_EQ(errorOf(tap->start()), QString());
    output->changeOutput();
    tap->stop().waitForFinished();
    // Past the settling time the queued rebuild finds the tap stopped.
    EXPECT_FALSE(
        QTest::qWaitFor([&] { return output->builds() > 1; }, int(SystemAudioTap::rebuildDebounce.count()) * 2));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return output->everythingReleased(); }, 5'000));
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
        Delivered seen;
        auto fake = std::make_shared<testing::FakeSystemAudioOutput>();
        auto tap = makeTap(seen, context, fake);
        ASSERT_EQ(errorOf(tap->start()), QString());
        fake->deliver(failing.samples, failing.clock ? at(0.0) : 0);
        fake->deliver(tone(480), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return fake->everythingReleased(); }));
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
    output->buildError = QStringLiteral("No system audio output is available.");
    output->changeOutput();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.errorTexts().empty(); }));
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
    output->buildError = QStringLiteral("No system audio output is available.");
    output->changeOutput();
    ASSERT_TRUE(QTest::qWaitFor([&] { return destroyed.load(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return output->everythingReleased(); }));
    EXPECT_EQ(output->builds(), 2);
}

// Counts the recordings the real output builds.
class CountingOutput final : public SystemAudioOutput {
public:
    std::unique_ptr<SystemAudioChain> build(BufferHandler onBuffer, std::function<void()> outputChanged) override
    {
        ++builds;
        return m_real->build(std::move(onBuffer), std::move(outputChanged));
    }
    std::atomic<int> builds{0};

private:
    std::unique_ptr<SystemAudioOutput> m_real = PlatformServices::makeSystemAudioOutput();
};

QString writeTone(const QTemporaryDir &folder)
{
    const QString path = folder.filePath("tone.wav");
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(path.toUtf8().constData(), SFM_WRITE, &info);
    const auto mono = tone(48000 * 3);
    std::vector<float> stereo;
    for (float sample : mono)
        stereo.insert(stereo.end(), {sample, sample});
    sf_writef_float(file, stereo.data(), sf_count_t(mono.size()));
    sf_close(file);
    return path;
}

// What a private PulseAudio daemon's default sink plays.
TEST(SystemAudioPulseAudio, RecordsWhatTheDefaultSinkPlaysAndRebuildsOnceWhenTheDefaultChanges)
{
    testing::PulseAudioDaemon daemon;
    ASSERT_TRUE(daemon.isRunning());
    ASSERT_TRUE(daemon.pactl({"set-default-sink", "nul"}));
    QTemporaryDir folder;
    const QString tonePath = writeTone(folder);

    Delivered delivered;
    auto output = std::make_shared<CountingOutput>();
    auto tap = makeTap(delivered, MeetingCaptureContext::startingNow(QUuid::createUuid(), "account"), output);
    ASSERT_EQ(errorOf(tap->start()), QString());

    QProcess player;
    player.start("paplay", {tonePath});
    const auto loudChunk = [&] {
        std::lock_guard guard(delivered.lock);
        return std::ranges::any_of(delivered.chunks, [](const MeetingPCMChunk &chunk) {
            return std::ranges::any_of(chunk.samples, [](float sample) { return std::abs(sample) > 0.1f; });
        });
    };
    ASSERT_TRUE(QTest::qWaitFor(loudChunk, 10'000));
    {
        std::lock_guard guard(delivered.lock);
        EXPECT_GT(*std::ranges::max_element(delivered.levels), 0.0f);
        for (const auto &chunk : delivered.chunks) {
            EXPECT_EQ(chunk.track, MeetingTrack::others);
            EXPECT_EQ(chunk.sampleRate, 16000);
        }
    }

    ASSERT_TRUE(daemon.pactl({"load-module", "module-null-sink", "sink_name=second"}));
    ASSERT_TRUE(daemon.pactl({"set-default-sink", "second"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return output->builds == 2; }, 10'000));
    // Nothing else changes the default: no further rebuild follows.
    EXPECT_FALSE(QTest::qWaitFor([&] { return output->builds > 2; }, int(SystemAudioTap::rebuildDebounce.count()) * 3));
    const auto errors = tap->stop().result();
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(delivered.errorTexts().empty());
    player.kill();
    player.waitForFinished();
}

} // namespace
} // namespace vrell
