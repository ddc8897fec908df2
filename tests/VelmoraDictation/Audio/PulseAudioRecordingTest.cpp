#include "Audio/AudioDevices.h"
#include "Audio/AudioRecorder.h"
#include "Platform/Linux/PulseAudioInput.h"
#include "PulseAudioDaemon.h"

#include "Audio/AudioRecorderError.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.capturedDuration() > 0; }));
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

TEST_F(AudioRecorderPulseAudio, UnknownDeviceFallsBackToTheDefaultSource)
{
    ASSERT_TRUE(daemon.pactl({"set-default-source", "mic"}));
    AudioRecorder recorder(input);
    recorder.start(QStringLiteral("alsa_input.unplugged"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.capturedDuration() * AudioRecorder::sampleRate > 1000; }));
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
