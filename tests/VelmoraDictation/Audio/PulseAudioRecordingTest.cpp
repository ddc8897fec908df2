#include "Audio/AudioDevices.h"
#include "Audio/AudioRecorder.h"
#include "Platform/Linux/PulseAudioInput.h"
#include "PulseAudioDaemon.h"

#include "Audio/AudioRecorderError.h"
#include "WaitForEvent.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vrell {
namespace {

class AudioRecorderPulseAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!daemon.isRunning())
            GTEST_FAIL() << "the private PulseAudio daemon did not start";
    }

    testing::PulseAudioDaemon daemon;
    PulseAudioInput input;
};

TEST_F(AudioRecorderPulseAudio, ListsTheMicrophoneButNotTheSinkMonitor)
{
    const auto devices = AudioDevices(input).inputDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.front().uid, "mic");
    EXPECT_FALSE(devices.front().name.isEmpty());
    EXPECT_EQ(AudioDevices(input).deviceID("nul.monitor"), std::nullopt);
}

TEST_F(AudioRecorderPulseAudio, RecordsAboutOneSecondOfSixteenKilohertzAudio)
{
    AudioRecorder recorder(input);
    std::optional<double> toldFirstTime;
    recorder.setFirstBufferCallback([&](double time) { toldFirstTime = time; });
    recorder.start(QStringLiteral("mic"));

    // The rate is measured over one second once the stream runs, apart from
    // whatever the source had buffered when it started.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return recorder.capturedDuration() > 0; }));
    const double runningFrom = recorder.capturedDuration();
    float loudest = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    // A rate needs the time to pass; the level is sampled meanwhile.
    while (elapsed.elapsed() < 1000) {
        QTest::qWait(50);
        loudest = std::max(loudest, recorder.level());
    }
    const double oneSecond = recorder.capturedDuration() - runningFrom;
    const auto samples = recorder.stop();

    EXPECT_NEAR(oneSecond * AudioRecorder::sampleRate, 16'000, 2'000);
    EXPECT_GT(loudest, 0.1f);
    EXPECT_GT(*std::ranges::max_element(samples), 0.05f);
    EXPECT_TRUE(recorder.continuousClock());
    ASSERT_TRUE(recorder.firstHostTime().has_value());
    EXPECT_EQ(toldFirstTime, recorder.firstHostTime());
}

// The microphone speaks a ramp whose every sample tells when it was fed, so
// a recording's first sample shows how old the audio it starts with is.
TEST(AudioRecorderPulseAudioFixture, ARecordingStartsWithTheAudioOfItsOwnTime)
{
    constexpr std::int64_t rate = 16000;
    constexpr std::int64_t loopFrames = 10 * rate;
    std::vector<float> ramp(loopFrames);
    for (std::int64_t frame = 0; frame < loopFrames; ++frame)
        ramp[std::size_t(frame)] = float(frame) / float(loopFrames);
    testing::PulseAudioDaemon daemon(ramp);
    ASSERT_TRUE(daemon.isRunning());
    PulseAudioInput input;
    // Idle time before the recording, during which nobody listens.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return daemon.framesFed() >= 2 * rate; }, 10'000));

    for (int recording = 0; recording < 2; ++recording) {
        AudioRecorder recorder(input);
        const std::int64_t fedAtStart = daemon.framesFed();
        recorder.start(QStringLiteral("mic"));
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return recorder.capturedDuration() > 0.2; }));
        const std::vector<float> samples = recorder.stop();
        ASSERT_FALSE(samples.empty());
        const auto firstFrame = std::int64_t(std::lround(double(samples.front()) * double(loopFrames)));
        std::int64_t age = ((fedAtStart - firstFrame) % loopFrames + loopFrames) % loopFrames;
        // Audio fed between reading the count and the stream's start is newer, not ten seconds old.
        if (age > loopFrames / 2)
            age -= loopFrames;
        EXPECT_LT(age, rate / 4) << "recording " << recording << " began " << age << " frames in the past";
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return daemon.framesFed() >= fedAtStart + rate; }));
    }
}

TEST_F(AudioRecorderPulseAudio, UnknownDeviceFallsBackToTheDefaultSource)
{
    ASSERT_TRUE(daemon.pactl({"set-default-source", "mic"}));
    AudioRecorder recorder(input);
    recorder.start(QStringLiteral("alsa_input.unplugged"));
    EXPECT_TRUE(
        vrell::testing::waitWithin([&] { return recorder.capturedDuration() * AudioRecorder::sampleRate > 1000; }));
    EXPECT_GT(recorder.stop().size(), 1000u);
}

TEST_F(AudioRecorderPulseAudio, MonitorAsDefaultMeansNoInput)
{
    ASSERT_TRUE(daemon.pactl({"set-default-source", "nul.monitor"}));
    AudioRecorder recorder(input);
    try {
        recorder.start(std::nullopt);
        ADD_FAILURE() << "start succeeded";
    } catch (const UserFacingError &error) {
        EXPECT_EQ(error.message(), "No audio input available");
    }
}

} // namespace
} // namespace vrell
