// Short sounds played on a private sound server: each on a stream of its own,
// written whole, drained and closed, however many go at once.
#include "Platform/Linux/PulseSoundOutput.h"
#include "PulseAudioDaemon.h"
#include "ThreadSanitizer.h"
#include "WaitForEvent.h"

#include <QProcess>

#include <cmath>
#include <gtest/gtest.h>
#include <optional>

namespace vrell {
namespace {

// The playback streams the server has now.
int playbackStreams()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    pactl.waitForFinished();
    return int(QString::fromUtf8(pactl.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

std::vector<std::int16_t> tone(double seconds)
{
    constexpr int rate = 44100;
    std::vector<std::int16_t> samples(std::size_t(seconds * rate));
    for (std::size_t index = 0; index < samples.size(); ++index)
        samples[index] = std::int16_t(12000 * std::sin(2 * M_PI * 880 * double(index) / rate));
    return samples;
}

class PulseSoundOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (ThreadSanitizer::isActive)
            GTEST_SKIP() << "ThreadSanitizer cannot follow a program started beside running threads";
        daemon.emplace();
        ASSERT_TRUE(daemon->isRunning());
    }

    std::optional<testing::PulseAudioDaemon> daemon;
};

TEST_F(PulseSoundOutputTest, EachSoundPlaysToItsEndOnAStreamThatCloses)
{
    PulseSoundOutput output;
    for (int sound = 0; sound < 5; ++sound)
        output.play(tone(0.2), 44100, 0.5);
    ASSERT_TRUE(testing::waitForEvent([] { return playbackStreams() > 0; }));
    EXPECT_TRUE(testing::waitForEvent([] { return playbackStreams() == 0; }));
    output.play(tone(0.2), 44100, 1.0);
    ASSERT_TRUE(testing::waitForEvent([] { return playbackStreams() > 0; }));
    EXPECT_TRUE(testing::waitForEvent([] { return playbackStreams() == 0; }));
}

// Gone while its sounds play, or with the server gone, the output closes
// what it had and plays nothing more, and nothing waits.
TEST_F(PulseSoundOutputTest, TheOutputOrTheServerGoingEndsTheSoundsPlaying)
{
    {
        PulseSoundOutput output;
        output.play(tone(30), 44100, 0.5);
        ASSERT_TRUE(testing::waitForEvent([] { return playbackStreams() == 1; }));
    }
    EXPECT_TRUE(testing::waitForEvent([] { return playbackStreams() == 0; }));

    PulseSoundOutput output;
    output.play(tone(30), 44100, 0.5);
    ASSERT_TRUE(testing::waitForEvent([] { return playbackStreams() == 1; }));
    daemon.reset();
    output.play(tone(0.2), 44100, 0.5);
    output.play({}, 44100, 0.5);
}

} // namespace
} // namespace vrell
