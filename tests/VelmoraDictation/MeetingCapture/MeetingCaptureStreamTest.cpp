/*
 * Feeds synthetic sine buffers with chosen capture times into a MeetingCaptureStream and checks
 * the 16 kHz chunks, the levels and the errors it hands back. The fixture's three consumers append
 * to one mutex-guarded record while the stream works on a queue of its own, so a test submits,
 * stops the stream and only then reads the record. Several tests run a table of cases against a
 * new stream per case. Failure is treated as final throughout: one report, then refusal of further
 * audio.
 */
#include "MeetingCapture/MeetingCaptureStream.h"

#include <gtest/gtest.h>

#include <QUuid>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>

namespace vrell {
namespace {

// Host times count nanoseconds. The epoch sits at 10 s rather than 0 because a host time of zero
// is refused as a missing clock, and because tests need room for times before the epoch.
constexpr HostTime second = 1'000'000'000;
constexpr HostTime epoch = 10 * second;

// What a stream delivered, gathered from its queue.
struct Delivered {
    // Guards the three vectors below, which the consumers fill while the test thread may be
    // looking at them.
    std::mutex lock;
    std::vector<MeetingPCMChunk> chunks;
    std::vector<float> levels;
    std::vector<QString> errors;

    // Takes the lock itself, and std::mutex is not recursive, so a caller must not already hold
    // it.
    std::size_t sampleCount()
    {
        std::lock_guard guard(lock);
        std::size_t total = 0;
        for (const auto &chunk : chunks)
            total += chunk.samples.size();
        return total;
    }
};

class MeetingCaptureStreamTest : public ::testing::Test {
protected:
    // The consumers capture the fixture, so a stream must not outlive it. Each test keeps its
    // stream in a local, which is destroyed before the fixture's members.
    std::unique_ptr<MeetingCaptureStream> makeStream(MeetingTrack track = MeetingTrack::others)
    {
        return std::make_unique<MeetingCaptureStream>(
            context, track,
            [this](MeetingPCMChunk chunk) {
                std::lock_guard guard(delivered.lock);
                delivered.chunks.push_back(std::move(chunk));
            },
            [this](float level) {
                std::lock_guard guard(delivered.lock);
                delivered.levels.push_back(level);
            },
            [this](const MeetingCaptureError &error) {
                std::lock_guard guard(delivered.lock);
                delivered.errors.push_back(error.message());
            });
    }

    // A 440 Hz tone of amplitude 0.5 in every channel, continuing from `firstFrame`.
    static std::vector<float> tone(std::size_t frames, int channels, double rate, std::size_t firstFrame = 0)
    {
        // Samples are interleaved: with two channels, frame 3 fills indexes 6 and 7. Passing the
        // number of frames already sent as `firstFrame` keeps the phase running, so that
        // consecutive buffers join without a click.
        std::vector<float> samples(frames * std::size_t(channels));
        for (std::size_t frame = 0; frame < frames; ++frame)
            for (int channel = 0; channel < channels; ++channel)
                samples[frame * std::size_t(channels) + std::size_t(channel)] = float(
                    0.5 * std::sin(2 * std::numbers::pi * 440 * double(firstFrame + frame) / rate));
        return samples;
    }

    // Stops the stream: nothing is delivered after its stop. The consumers
    // write under the lock, so taking it orders their last call before what
    // the test reads next for ThreadSanitizer too (the stop itself hands
    // over through Qt's future).
    void stop(MeetingCaptureStream &stream)
    {
        stream.stop().waitForFinished();
        std::lock_guard guard(delivered.lock);
    }

    // Seconds on the meeting's own timeline, where 0 is the epoch: at(0.125) is 10,125,000,000.
    // Negative values give times before the epoch that are still positive host times.
    static HostTime at(double secondsAfterEpoch) { return HostTime(double(epoch) + secondsAfterEpoch * 1e9); }

    MeetingCaptureContext context{QUuid::createUuid(), QStringLiteral("account"), epoch};
    Delivered delivered;
};

// Eight buffers of 6000 frames last 125 ms each, together 48000 frames or one second, which is
// 16000 samples at the output rate.
TEST_F(MeetingCaptureStreamTest, OneSecondOfFortyEightKilohertzStereoBecomesAtMostOneSecondOfChunks)
{
    auto stream = makeStream();
    // Eight buffers fit the backlog even when none has been converted yet.
    constexpr std::size_t frames = 6000;
    for (std::size_t index = 0; index < 8; ++index) {
        const auto samples = tone(frames, 2, 48000, index * frames);
        // Buffer 3 starts at frame 18000, so its clock reads 0.375 s. Deriving each time from the
        // frame index keeps the clock continuous and the audio in a single span.
        ASSERT_TRUE(stream->submit({samples, 2, 48000}, at(double(index * frames) / 48000)));
    }
    stop(*stream);

    ASSERT_TRUE(delivered.errors.empty()) << delivered.errors.front().toStdString();
    const std::size_t total = delivered.sampleCount();
    // Rate conversion may lose a few samples at the edges, here up to ten, but must not invent
    // any: more than 16000 would push the track ahead of the clock.
    EXPECT_LE(total, 16000u);
    EXPECT_GE(total, 15990u);
    // Chunks have to join up exactly. Each start must equal the summed length of all chunks before
    // it, so a hole, an overlap or a wrong order shows up at the first chunk concerned.
    double expectedStart = 0;
    for (const auto &chunk : delivered.chunks) {
        EXPECT_EQ(chunk.meetingID, context.sessionID);
        EXPECT_EQ(chunk.track, MeetingTrack::others);
        EXPECT_EQ(chunk.sampleRate, 16000);
        EXPECT_GE(chunk.samples.size(), 1u);
        EXPECT_LE(chunk.samples.size(), 16000u);
        EXPECT_NEAR(chunk.start, expectedStart, 1e-9);
        expectedStart += double(chunk.samples.size()) / 16000;
    }
    // With at least two levels, the range without the last one is not empty and max_element
    // returns something that can be dereferenced.
    ASSERT_GE(delivered.levels.size(), 2u);
    // The final zero comes from the stop and is left out of the maximum. The tone's RMS is only
    // about 0.35, so a level above 0.5 shows that levels are scaled and not plain RMS values.
    EXPECT_GT(*std::max_element(delivered.levels.begin(), delivered.levels.end() - 1), 0.5f);
    EXPECT_EQ(delivered.levels.back(), 0.0f);
}

TEST_F(MeetingCaptureStreamTest, LevelsComeAtMostEveryFiftyMillisecondsAndStopReportsZeroOnce)
{
    auto stream = makeStream();
    constexpr std::size_t frames = 480; // 10 ms
    for (std::size_t index = 0; index < 8; ++index) {
        const auto samples = tone(frames, 1, 48000, index * frames);
        stream->submit({samples, 1, 48000}, at(double(index * frames) / 48000));
    }
    stop(*stream);
    // The second stop must finish as well and must not report another zero.
    stop(*stream);

    ASSERT_TRUE(delivered.errors.empty());
    // 80 ms of audio: a level at the start and one 50 ms later at most, then the final zero.
    ASSERT_GE(delivered.levels.size(), 2u);
    EXPECT_LE(delivered.levels.size(), 3u);
    EXPECT_EQ(delivered.levels.back(), 0.0f);
    // The tone itself never yields a zero level, so the single zero counted here is the one from
    // the stop.
    EXPECT_EQ(std::count(delivered.levels.begin(), delivered.levels.end(), 0.0f), 1);
}

TEST_F(MeetingCaptureStreamTest, RefusesInvalidBuffers)
{
    // Named vectors, since the cases below hold only spans over their samples and the vectors have
    // to outlive the loop. The long one has 48001 frames, a single frame more than a second at 48
    // kHz.
    const auto fine = tone(480, 1, 48000);
    const auto tooLong = tone(48001, 1, 48000);
    const struct {
        const char *name;
        CapturedAudio buffer;
        HostTime hostTime;
    } cases[] = {
        {"zero host time", {fine, 1, 48000}, 0},
        {"zero rate", {fine, 1, 0}, at(0)},
        {"non-finite rate", {fine, 1, std::nan("")}, at(0)},
        {"empty", {std::span<const float>(), 1, 48000}, at(0)},
        {"longer than a second", {tooLong, 1, 48000}, at(0)},
    };
    for (const auto &invalid : cases) {
        SCOPED_TRACE(invalid.name);
        {
            // All cases share the fixture's record, so the previous case's error has to go before
            // the next stream is made.
            std::lock_guard guard(delivered.lock);
            delivered.errors.clear();
        }
        auto stream = makeStream();
        EXPECT_FALSE(stream->submit(invalid.buffer, invalid.hostTime));
        // A valid buffer is refused too, because the invalid one has already ended the stream. The
        // single error expected below shows that this second refusal is silent.
        EXPECT_FALSE(stream->submit({fine, 1, 48000}, at(0)));
        stop(*stream);
        ASSERT_EQ(delivered.errors.size(), 1u);
        EXPECT_EQ(delivered.errors.front(), "The audio device supplied an invalid buffer or missing clock.");
    }
}

// The converter is held while the sound server goes on handing over its
// small pieces (10 ms each): a stall of two seconds loses nothing and the
// track goes on; only one that lets ten seconds of audio pile up ends the
// track, once.
TEST_F(MeetingCaptureStreamTest, BackpressureEndsTheTrackOnlyBeyondTenSecondsOfPendingAudio)
{
    // At 48 kHz these are 100 ms and 10 ms, which become 1600 and 160 samples at 16 kHz.
    constexpr std::size_t firstFrames = 4800;
    constexpr std::size_t pieceFrames = 480;
    const struct {
        const char *name;
        // Indexes are zero-based: pieces 0 to 989 fill the ten seconds exactly and are still
        // accepted, and piece 990 is the first one beyond the limit.
        std::size_t pieces;
        // The piece the stream refuses first, if any.
        std::optional<std::size_t> refused;
    } cases[] = {
        {"a two-second stall", 200, std::nullopt},
        // 1600 samples of the first buffer and 990 pieces of 160 make the ten seconds.
        {"a stuck converter", 1000, 990},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        // This record and the gate are declared before the stream, whose consumers refer to them,
        // so they are destroyed after it.
        Delivered seen;
        std::mutex gateLock;
        std::condition_variable gateChanged;
        bool converting = false;
        bool released = false;
        auto stream = std::make_unique<MeetingCaptureStream>(
            context, MeetingTrack::others,
            [&](MeetingPCMChunk chunk) {
                {
                    std::unique_lock gate(gateLock);
                    converting = true;
                    gateChanged.notify_all();
                    // Blocks the stream's queue inside its first delivery. `released` stays true
                    // once set, so later chunks pass straight through.
                    gateChanged.wait(gate, [&] { return released; });
                }
                std::lock_guard guard(seen.lock);
                seen.chunks.push_back(std::move(chunk));
            },
            [](float) {},
            [&](const MeetingCaptureError &error) {
                std::lock_guard guard(seen.lock);
                seen.errors.push_back(error.message());
            });

        // The temporary vector is gone when this statement ends, so the stream must have copied
        // the samples by the time submit returns.
        ASSERT_TRUE(stream->submit({tone(firstFrames, 2, 48000), 2, 48000}, at(0)));
        {
            // The first conversion holds the queue, its copy still counted as pending.
            std::unique_lock gate(gateLock);
            // Without this wait the pieces could arrive before the converter is held, and the
            // first refusal would depend on thread timing.
            gateChanged.wait(gate, [&] { return converting; });
        }
        std::optional<std::size_t> firstRefused;
        for (std::size_t piece = 0; piece < test.pieces; ++piece) {
            const std::size_t frame = firstFrames + piece * pieceFrames;
            // Only the first refusal is kept. The pieces after it are refused as well, since the
            // track has ended by then.
            if (!stream->submit({tone(pieceFrames, 2, 48000, frame), 2, 48000}, at(double(frame) / 48000))
                && !firstRefused)
                firstRefused = piece;
        }
        // A second failure after the backpressure one must not reach the error consumer. The error
        // list checked below holds the backpressure message alone.
        if (test.refused)
            stream->fail(MeetingCaptureError::failed(QStringLiteral("later")));
        {
            // Set under the gate's lock so that the consumer cannot miss the change between
            // testing its condition and going to sleep. It must also precede the stop, which waits
            // for the queue this gate is blocking.
            std::lock_guard gate(gateLock);
            released = true;
        }
        gateChanged.notify_all();
        const std::size_t end = firstFrames + test.pieces * pieceFrames;
        // Submit must return true where no refusal is expected and false where one is, hence the
        // comparison for inequality.
        EXPECT_NE(stream->submit({tone(pieceFrames, 2, 48000, end), 2, 48000}, at(double(end) / 48000)),
                  test.refused.has_value())
            << "the track goes on after a stall";
        stream->stop().waitForFinished();

        EXPECT_EQ(firstRefused, test.refused);
        std::lock_guard guard(seen.lock);
        if (test.refused) {
            EXPECT_EQ(seen.errors, std::vector{MeetingCaptureError::backpressure().message()});
            continue;
        }
        EXPECT_TRUE(seen.errors.empty()) << seen.errors.front().toStdString();
        std::size_t samples = 0;
        for (const MeetingPCMChunk &chunk : seen.chunks)
            samples += chunk.samples.size();
        // For the stall, 4800 + 200 * 480 + 480 = 101280 frames at 48 kHz, a third of which is
        // 33760 samples. The margin of 2 covers rounding in the conversion.
        EXPECT_NEAR(double(samples), double(end + pieceFrames) / 3, 2) << "nothing was lost";
    }
}

TEST_F(MeetingCaptureStreamTest, ADuplicateOrBackwardClockFailsTheStream)
{
    // The first buffer covers 0 to 10 ms. The last case starts two frames before its end, about 42
    // microseconds early, which is just past the tolerated overlap.
    const struct {
        const char *name;
        double secondStart;
    } cases[] = {
        {"same start", 0.0},
        {"earlier start", -0.001},
        {"overlapping by more than one and a half frames", 0.01 - 2.0 / 48000},
    };
    for (const auto &backward : cases) {
        SCOPED_TRACE(backward.name);
        {
            std::lock_guard guard(delivered.lock);
            delivered.errors.clear();
        }
        auto stream = makeStream();
        stream->submit({tone(480, 1, 48000), 1, 48000}, at(0.0));
        stream->submit({tone(480, 1, 48000), 1, 48000}, at(backward.secondStart));
        stop(*stream);
        ASSERT_EQ(delivered.errors.size(), 1u);
        EXPECT_EQ(delivered.errors.front(), "The audio device supplied a duplicate or backward capture clock.");
    }
}

// Each buffer lasts 0.1 s, or 1600 output samples, and 1.9 s of silence separates them. The gap is
// neither an error nor filled with samples; it shows only in the chunk start times.
TEST_F(MeetingCaptureStreamTest, AGapStartsANewSpanAtTheNewBufferTime)
{
    auto stream = makeStream();
    stream->submit({tone(4800, 1, 48000), 1, 48000}, at(0.0));
    stream->submit({tone(4800, 1, 48000), 1, 48000}, at(2.0));
    stop(*stream);

    ASSERT_TRUE(delivered.errors.empty());
    std::size_t firstSpan = 0;
    // Points into the vector, which can no longer grow because the stream has stopped.
    const MeetingPCMChunk *firstOfSecondSpan = nullptr;
    for (const auto &chunk : delivered.chunks) {
        if (chunk.start < 1.0)
            firstSpan += chunk.samples.size();
        else if (!firstOfSecondSpan)
            firstOfSecondSpan = &chunk;
    }
    // The first span's tail was drained before the second began.
    EXPECT_GE(firstSpan, 1590u);
    EXPECT_LE(firstSpan, 1600u);
    ASSERT_NE(firstOfSecondSpan, nullptr);
    // The new span takes its start from its own buffer's clock. Counting on from the first span
    // would give about 0.1 instead.
    EXPECT_DOUBLE_EQ(firstOfSecondSpan->start, 2.0);
    EXPECT_GE(delivered.sampleCount() - firstSpan, 1590u);
}

TEST_F(MeetingCaptureStreamTest, AudioBeforeTheEpochIsDropped)
{
    auto stream = makeStream();
    // Wholly before the epoch, then a buffer straddling it by half its length.
    stream->submit({tone(4800, 1, 48000), 1, 48000}, at(-0.5));
    // Covers -0.05 s to 0.05 s, so 2400 of its 4800 frames lie after the epoch and about 800
    // output samples remain.
    stream->submit({tone(4800, 1, 48000), 1, 48000}, at(-0.05));
    stop(*stream);

    ASSERT_TRUE(delivered.errors.empty());
    ASSERT_FALSE(delivered.chunks.empty());
    EXPECT_NEAR(delivered.chunks.front().start, 0.0, 1.0 / 16000);
    for (const auto &chunk : delivered.chunks)
        EXPECT_GE(chunk.start, 0.0);
    EXPECT_LE(delivered.sampleCount(), 801u);
    EXPECT_GE(delivered.sampleCount(), 780u);
}

TEST_F(MeetingCaptureStreamTest, ANaNSampleFailsTheStreamAndItsRunIsNotEmitted)
{
    auto stream = makeStream();
    auto samples = tone(4800, 1, 48000);
    // The bad value sits in the middle of the buffer, so looking only at its first or last sample
    // would miss it.
    samples[2400] = std::nanf("");
    stream->submit({samples, 1, 48000}, at(0));
    // Follows on from the first buffer without a gap, so its clock gives no reason for a second
    // error.
    stream->submit({tone(4800, 1, 48000), 1, 48000}, at(0.1));
    stop(*stream);

    ASSERT_EQ(delivered.errors.size(), 1u);
    EXPECT_EQ(delivered.errors.front(), "The audio device supplied invalid samples.");
    for (const auto &chunk : delivered.chunks)
        for (float sample : chunk.samples)
            EXPECT_TRUE(std::isfinite(sample));
}

TEST_F(MeetingCaptureStreamTest, OnlyTheFirstFailureIsReported)
{
    auto stream = makeStream();
    stream->fail(MeetingCaptureError::failed(QStringLiteral("first")));
    stream->fail(MeetingCaptureError::failed(QStringLiteral("second")));
    EXPECT_FALSE(stream->submit({tone(480, 1, 48000), 1, 48000}, at(0)));
    stop(*stream);

    ASSERT_EQ(delivered.errors.size(), 1u);
    EXPECT_EQ(delivered.errors.front(), "first");
    EXPECT_TRUE(delivered.chunks.empty());
    // The stop reports its zero level even for a stream that failed before it accepted any audio.
    EXPECT_EQ(delivered.levels, std::vector<float>{0.0f});
}

TEST_F(MeetingCaptureStreamTest, AFailureFromAnotherThreadAfterStopIsDropped)
{
    auto stream = makeStream();
    stream->submit({tone(480, 1, 48000), 1, 48000}, at(0));
    // From here on the stream takes neither audio nor failures, but what it already accepted is
    // still converted and delivered.
    stream->closeIntake();
    std::thread elsewhere([&] { stream->fail(MeetingCaptureError::failed(QStringLiteral("late"))); });
    // Joining before the stop makes sure the failure arrives after the intake closed and before
    // the drain is waited for.
    elsewhere.join();
    // The time continues the first buffer exactly, so the closed intake is what refuses this one,
    // not the clock.
    EXPECT_FALSE(stream->submit({tone(480, 1, 48000), 1, 48000}, at(0.01)));
    stop(*stream);

    EXPECT_TRUE(delivered.errors.empty());
    EXPECT_GT(delivered.sampleCount(), 0u);
}

} // namespace
} // namespace vrell
