/*
 * Drives AudioRecorder through a FakeAudioInput, which hands over sample chunks on demand with an
 * optional host time, so no sound hardware is involved. A capture runs from start to stop: chunks
 * delivered in between are stored, metered, timed and passed to the chunk consumer, and stop
 * returns the samples. The limit and first-buffer callbacks are queued for the main thread, so
 * tests pump the event loop before checking them.
 */
#include "Audio/AudioRecorder.h"
#include "Audio/AudioRecorderError.h"
#include "FakeAudioInput.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace vrell {
namespace {

void runMainQueue()
{
    QCoreApplication::processEvents();
    // A second pass gives work queued during the first one its turn.
    QCoreApplication::processEvents();
}

class AudioRecorderTest : public ::testing::Test {
protected:
    // The recorder is built before this body fills the input, so start has to read the sources and
    // the default when it is called.
    AudioRecorderTest()
    {
        input.sourceList = std::vector<AudioSourceInfo>{{3, "usb_mic", "USB Microphone", 1, false},
                                                        {5, "builtin", "Built-in Audio", 2, false}};
        input.defaultSource = "builtin";
    }

    testing::FakeAudioInput input;
    AudioRecorder recorder{input};
};

TEST_F(AudioRecorderTest, RecordsTheChosenDeviceOrFallsBackToTheDefault)
{
    recorder.start(QStringLiteral("usb_mic"));
    recorder.stop();
    recorder.start(QStringLiteral("unplugged"));
    recorder.stop();
    recorder.start(std::nullopt);
    recorder.stop();
    // The name usb_mic leads to index 3. An unlisted name and no name both end at the default,
    // builtin, with index 5.
    EXPECT_EQ(input.openedSources, (std::vector<std::uint32_t>{3, 5, 5}));
}

TEST_F(AudioRecorderTest, SecondStartKeepsTheRunningCapture)
{
    recorder.start(std::nullopt);
    input.deliver(std::vector<float>(1600, 0.1f), 10.0);
    recorder.start(QStringLiteral("usb_mic"));
    // This chunk still lands in the first capture: 1600 samples at 16,000 a second last 0.1 s, so
    // two chunks make 0.2 s and 3200 samples.
    input.deliver(std::vector<float>(1600, 0.1f), 10.1);

    EXPECT_EQ(input.openedSources.size(), 1u);
    EXPECT_DOUBLE_EQ(recorder.capturedDuration(), 0.2);
    EXPECT_EQ(recorder.stop().size(), 3200u);
    EXPECT_FALSE(input.isCapturing());
}

TEST_F(AudioRecorderTest, StartFailuresCarryTheirCodeAndLeaveTheRecorderStopped)
{
    struct Case {
        const char *name;
        std::optional<AudioInputError> openError;
        bool withDefault;
        int code;
        QString message;
    };
    using Kind = AudioInputError::Kind;
    // A missing input gives code 1 and a refused format code 2, whatever code the input reported
    // (0 and 9 here), while selection and stream failures keep their own, 17 and 6. Only the
    // stream failure also keeps its text.
    const Case cases[] = {
        {"no default input", std::nullopt, false, 1, "No audio input available"},
        {"source vanished", AudioInputError(Kind::NoInput, 0, "gone"), true, 1, "No audio input available"},
        {"format refused", AudioInputError(Kind::FormatUnavailable, 9, "x"), true, 2,
         "Audio format conversion unavailable"},
        {"selection failed", AudioInputError(Kind::SelectionFailed, 17, "x"), true, 17,
         "Couldn’t select that microphone. Try System Default."},
        {"stream failed", AudioInputError(Kind::StreamFailed, 6, "Connection terminated"), true, 6,
         "Connection terminated"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testing::FakeAudioInput failing;
        failing.sourceList = input.sourceList;
        if (testCase.withDefault)
            failing.defaultSource = "builtin";
        failing.openError = testCase.openError;
        AudioRecorder failingRecorder(failing);
        failingRecorder.setLimitCallback([] {});
        failingRecorder.setFirstBufferCallback([](double) {});
        failingRecorder.setChunkConsumer([](const std::vector<float> &) {});

        try {
            // The unlisted name forces the fallback, so the row without a default has nothing to
            // open.
            failingRecorder.start(QStringLiteral("unplugged"));
            ADD_FAILURE() << "start succeeded";
        } catch (const AudioRecorderError &error) {
            EXPECT_EQ(error.code(), testCase.code);
            EXPECT_EQ(error.message(), testCase.message);
        }
        // A failed start clears the callbacks set before it, whereas a successful start keeps
        // them.
        EXPECT_FALSE(failingRecorder.limitCallback());
        EXPECT_FALSE(failingRecorder.firstBufferCallback());
        EXPECT_FALSE(failingRecorder.chunkConsumer());
        EXPECT_FALSE(failing.isCapturing());
        // Stopped, so a later start tries again.
        failing.openError.reset();
        failing.defaultSource = "builtin";
        failingRecorder.start(std::nullopt);
        EXPECT_TRUE(failing.isCapturing());
    }
}

TEST_F(AudioRecorderTest, LevelIsTwelveTimesTheRootMeanSquareCappedAtOne)
{
    struct Case {
        std::vector<float> chunk;
        float level;
    };
    // For 0.1 followed by three zeros the mean square is 0.01 / 4 = 0.0025, its root 0.05 and the
    // level 0.6. A constant 0.1 would give 1.2 and is capped at 1.
    const Case cases[] = {
        {std::vector<float>(400, 0.0f), 0.0f},  {std::vector<float>(400, 0.05f), 0.6f},
        {{0.05f, -0.05f, 0.05f, -0.05f}, 0.6f}, {{0.1f, 0.0f, 0.0f, 0.0f}, 0.6f}, // rms 0.05
        {std::vector<float>(400, 0.1f), 1.0f},  {std::vector<float>(400, -0.9f), 1.0f},
    };
    recorder.start(std::nullopt);
    for (const auto &[chunk, level] : cases) {
        input.deliver(chunk, std::nullopt);
        EXPECT_NEAR(recorder.level(), level, 1e-5);
    }
    recorder.stop();
    EXPECT_EQ(recorder.level(), 0.0f);
}

TEST_F(AudioRecorderTest, CapKeepsExactlyFiveMinutesAndReportsItOnce)
{
    int limitCalls = 0;
    std::size_t consumed = 0;
    recorder.setLimitCallback([&] { ++limitCalls; });
    recorder.setChunkConsumer([&](const std::vector<float> &chunk) { consumed += chunk.size(); });
    recorder.start(std::nullopt);

    const std::vector<float> quiet(1'000'000, 0.01f);
    for (int i = 0; i < 4; ++i)
        input.deliver(quiet, std::nullopt);
    // The cap is 300 s at 16,000 samples, or 4,800,000. Four chunks have filled 4,000,000, so only
    // the first 800,000 of these fit, and the consumer gets the shortened chunk too.
    input.deliver(std::vector<float>(900'000, 0.02f), std::nullopt);
    EXPECT_EQ(limitCalls, 0) << "the limit callback runs later, on the main thread";
    const float levelAtCap = recorder.level();
    // Once the recording is full, a chunk no longer counts for the level either; this one would
    // push it to 1.
    input.deliver(std::vector<float>(1000, 0.5f), std::nullopt);
    runMainQueue();

    EXPECT_EQ(limitCalls, 1);
    EXPECT_EQ(consumed, AudioRecorder::sampleCap);
    EXPECT_EQ(recorder.level(), levelAtCap);
    EXPECT_DOUBLE_EQ(recorder.capturedDuration(), 300.0);
    const auto samples = recorder.stop();
    ASSERT_EQ(samples.size(), AudioRecorder::sampleCap);
    EXPECT_EQ(samples.back(), 0.02f);
    runMainQueue();
    EXPECT_EQ(limitCalls, 1);
}

TEST_F(AudioRecorderTest, ChunkConsumerSeesExactlyTheAppendedSamplesAndNothingAfterStop)
{
    std::vector<float> consumed;
    recorder.setChunkConsumer(
        [&](const std::vector<float> &chunk) { consumed.insert(consumed.end(), chunk.begin(), chunk.end()); });
    recorder.start(std::nullopt);
    input.deliver({0.1f, 0.2f, 0.3f}, std::nullopt);
    input.deliver({-0.4f, 0.5f}, std::nullopt);
    const auto samples = recorder.stop();
    // A chunk that arrives after stop reaches neither the samples nor the consumer.
    input.deliver({0.9f}, std::nullopt);

    EXPECT_EQ(consumed, samples);
    EXPECT_EQ(samples, (std::vector<float>{0.1f, 0.2f, 0.3f, -0.4f, 0.5f}));
    EXPECT_FALSE(recorder.chunkConsumer());
    EXPECT_TRUE(recorder.stop().empty());
}

TEST_F(AudioRecorderTest, StartKeepsCallbacksAndANewCaptureStartsEmpty)
{
    recorder.setLimitCallback([] {});
    recorder.start(std::nullopt);
    EXPECT_TRUE(recorder.limitCallback());
    input.deliver(std::vector<float>(800, 0.3f), 5.0);
    recorder.stop();

    // The first capture held 800 samples and a host time of 5.0, which this start must wipe. The
    // clock counts as continuous until a buffer breaks it.
    recorder.start(std::nullopt);
    EXPECT_EQ(recorder.capturedDuration(), 0.0);
    EXPECT_EQ(recorder.level(), 0.0f);
    EXPECT_EQ(recorder.firstHostTime(), std::nullopt);
    EXPECT_TRUE(recorder.continuousClock());
}

TEST_F(AudioRecorderTest, FirstHostTimeComesFromTheFirstTimedBuffer)
{
    std::vector<double> told;
    recorder.setFirstBufferCallback([&](double time) { told.push_back(time); });
    recorder.start(std::nullopt);
    // One untimed buffer breaks the clock for the whole capture: 42.0 and 42.1 fit the sample
    // count, yet they do not restore it. The first host time is the 42.0 of the second buffer, not
    // a time projected back to the start.
    input.deliver(std::vector<float>(1600, 0.1f), std::nullopt);
    EXPECT_FALSE(recorder.continuousClock());
    EXPECT_EQ(recorder.firstHostTime(), std::nullopt);

    input.deliver(std::vector<float>(1600, 0.1f), 42.0);
    input.deliver(std::vector<float>(1600, 0.1f), 42.1);
    EXPECT_TRUE(told.empty()) << "told later, on the main thread";
    runMainQueue();
    EXPECT_EQ(told, std::vector<double>{42.0});
    EXPECT_EQ(recorder.firstHostTime(), 42.0);
    EXPECT_FALSE(recorder.continuousClock());
}

TEST_F(AudioRecorderTest, ClockStaysContinuousOnlyWithinAQuarterSecondOfTheSampleCount)
{
    struct Case {
        double drift;
        std::optional<double> secondTime; // relative to the expected time
        bool continuous;
    };
    const Case cases[] = {
        {0.0, 0.0, true},  {0.2, 0.2, true},    {-0.2, -0.2, true},
        {0.3, 0.3, false}, {-0.3, -0.3, false}, {0.0, std::nullopt, false},
    };
    for (const auto &[drift, offset, continuous] : cases) {
        SCOPED_TRACE(drift);
        recorder.start(std::nullopt);
        // These 16,000 samples last one second, so the next chunk is due at 101.0. A time of 101.2
        // keeps the clock continuous, 101.3 breaks it, and so does a missing time.
        input.deliver(std::vector<float>(16000, 0.1f), 100.0);
        input.deliver(std::vector<float>(160, 0.1f), offset ? std::optional(101.0 + *offset) : std::nullopt);
        EXPECT_EQ(recorder.continuousClock(), continuous);
        EXPECT_EQ(recorder.firstHostTime(), 100.0);
        recorder.stop();
    }
}

} // namespace
} // namespace vrell
