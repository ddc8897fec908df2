/*
 * Drives SystemAudioMix with constant-valued buffers from numbered players and checks the single
 * mono track it hands on. add() stamps each buffer through at(), and the mix calls MixOutput's
 * collector, which turns the stamp back into a frame index. Constant values make a sum, a silence
 * or a gap readable from one sample. The mix holds back its newest audio, so the tests call end()
 * or flush() before checking the final length.
 */
#include "MeetingCapture/SystemAudioMix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vrell {
namespace {

// A slow rate keeps positions readable: one frame is a millisecond.
constexpr double rate = 1000;
constexpr HostTime origin = 5'000'000'000;

HostTime at(double seconds)
{
    return origin + HostTime(std::llround(seconds * 1e9));
}

// What the mix handed on, laid out by its stamps; -1 where nothing came.
class MixOutput {
public:
    SystemAudioMix::Output collector()
    {
        // Captures `this`, so the MixOutput must outlive the mix; the tests declare it first.
        return [this](const CapturedAudio &audio, HostTime hostTime) {
            EXPECT_EQ(audio.channels, 1);
            EXPECT_LE(double(audio.frames()) / audio.sampleRate, 1.0);
            const auto start = std::size_t(std::llround(double(hostTime - origin) / 1e9 * rate));
            EXPECT_GE(start, m_frames.size()) << "handed on twice or out of order";
            // Pads a gap up to the stamp with -1. After a failed check above, it would instead cut
            // off the overlapped frames.
            m_frames.resize(start, -1.0f);
            m_frames.insert(m_frames.end(), audio.interleaved.begin(), audio.interleaved.end());
        };
    }
    const std::vector<float> &frames() const { return m_frames; }
    float at(double seconds) const { return m_frames.at(std::size_t(std::llround(seconds * rate))); }

private:
    std::vector<float> m_frames;
};

// The ASSERT needs a void function and leaves only this helper: the calling test runs on.
void add(SystemAudioMix &mix, SystemAudioPlayer player, double start, double seconds, float value)
{
    const std::vector<float> samples(std::size_t(std::llround(seconds * rate)), value);
    ASSERT_TRUE(mix.add(player, {samples, 1, rate}, at(start)));
}

TEST(SystemAudioMix, PlayersAtTheSameTimeAddUpWhereverTheirBuffersArriveInTurn)
{
    MixOutput output;
    SystemAudioMix mix(output.collector());
    // Player 2 delivers 0.2 s behind player 1, still within the hold-back.
    for (int fragment = 0; fragment < 6; ++fragment) {
        add(mix, 1, 0.1 * fragment, 0.1, 0.25f);
        if (fragment >= 3)
            add(mix, 2, 0.1 * (fragment - 1), 0.1, 0.5f);
    }
    EXPECT_LT(output.frames().size(), 600u) << "the last hold-back waits for late players";
    // Ending both players hands on the rest without a flush().
    mix.end(2);
    mix.end(1);
    ASSERT_EQ(output.frames().size(), 600u);
    EXPECT_FLOAT_EQ(output.at(0.1), 0.25f);
    EXPECT_FLOAT_EQ(output.at(0.2), 0.75f);
    EXPECT_FLOAT_EQ(output.at(0.499), 0.75f);
    EXPECT_FLOAT_EQ(output.at(0.5), 0.25f);
}

TEST(SystemAudioMix, APlayersJitteringStampsFollowOnWithoutGapOrOverlap)
{
    MixOutput output;
    SystemAudioMix mix(output.collector());
    // Fragment 3 is stamped 0.259 s and ends at 0.344 s, yet fragment 4 is stamped 0.336 s: placed
    // by stamps alone, they would overlap by 8 frames.
    const double jitter[] = {0, 0.003, -0.002, 0.004, -0.004, 0.001, 0, 0.002};
    for (std::size_t fragment = 0; fragment < std::size(jitter); ++fragment)
        add(mix, 1, 0.085 * double(fragment) + jitter[fragment], 0.085, 0.5f);
    mix.flush();
    ASSERT_EQ(output.frames().size(), 8u * 85u);
    EXPECT_EQ(std::ranges::count(output.frames(), 0.5f), 8 * 85);
}

TEST(SystemAudioMix, AShortPauseIsSilenceAndALongOneIsNotHandedOn)
{
    MixOutput output;
    SystemAudioMix mix(output.collector());
    add(mix, 1, 0.0, 0.1, 0.5f);
    add(mix, 2, 0.4, 0.1, 0.5f);
    add(mix, 1, 5.0, 0.1, 0.5f);
    mix.flush();
    // The 0.3 s pause arrives as zeros, while the 4.5 s one is left to the collector's -1.
    ASSERT_EQ(output.frames().size(), 5100u);
    EXPECT_FLOAT_EQ(output.at(0.2), 0.0f);
    EXPECT_FLOAT_EQ(output.at(0.45), 0.5f);
    EXPECT_FLOAT_EQ(output.at(2.0), -1.0f);
    EXPECT_FLOAT_EQ(output.at(5.05), 0.5f);
}

TEST(SystemAudioMix, AudioOlderThanWhatWasHandedOnIsDropped)
{
    MixOutput output;
    SystemAudioMix mix(output.collector());
    add(mix, 1, 0.0, 1.0, 0.25f);
    // Handed on up to 0.75 s: the late player counts only from there.
    add(mix, 2, 0.5, 0.5, 0.5f);
    mix.flush();
    ASSERT_EQ(output.frames().size(), 1000u);
    EXPECT_FLOAT_EQ(output.at(0.6), 0.25f);
    EXPECT_FLOAT_EQ(output.at(0.8), 0.75f);
}

TEST(SystemAudioMix, RefusesABufferInAnotherFormat)
{
    MixOutput output;
    SystemAudioMix mix(output.collector());
    add(mix, 1, 0.0, 0.1, 0.5f);
    // As two channels or at twice the rate, 200 samples last 0.1 s, so only the format differs.
    const std::vector<float> stereo(200, 0.5f);
    EXPECT_FALSE(mix.add(1, {stereo, 2, rate}, at(0.1)));
    // Player 2 is new here: the format binds the whole mix, not each player.
    EXPECT_FALSE(mix.add(2, {stereo, 1, 2 * rate}, at(0.1)));
    mix.flush();
    EXPECT_EQ(output.frames().size(), 100u);
}

} // namespace
} // namespace vrell
