#include "Platform/FrameClock.h"

#include <gtest/gtest.h>

namespace vrell {
namespace {

TEST(FrameClock, StampsFromTheFrameCountNotFromArrivalJitter)
{
    FrameClock clock(16000);
    EXPECT_DOUBLE_EQ(clock.stamp(1600, 10.1), 10.0);
    EXPECT_DOUBLE_EQ(clock.stamp(1600, 10.23), 10.1); // arrived 30 ms late
    EXPECT_DOUBLE_EQ(clock.stamp(1600, 10.29), 10.2); // and 10 ms early
}

TEST(FrameClock, LostFramesStillTakeTime)
{
    FrameClock clock(16000);
    clock.stamp(1600, 10.1);
    clock.skip(8000);
    EXPECT_DOUBLE_EQ(clock.stamp(1600, 10.7), 10.6);
}

TEST(FrameClock, ReanchorsWhenArrivalLagsMoreThanOneAndAHalfChunks)
{
    struct Case {
        double arrival;
        double start;
    };
    // Second chunk of 0.1 s is due at 10.2; up to 0.15 s of lag is jitter.
    const Case cases[] = {{10.34, 10.1}, {10.36, 10.26}, {12.2, 12.1}};
    for (const auto &[arrival, start] : cases) {
        FrameClock clock(16000);
        clock.stamp(1600, 10.1);
        EXPECT_NEAR(clock.stamp(1600, arrival), start, 1e-9) << arrival;
    }
}

// A fragment handed over in pieces of a few frames: each piece may come late
// by far more than its own length without anything being lost.
TEST(FrameClock, PiecesOfAFragmentLateWithinTheToleratedLagKeepTheCount)
{
    FrameClock clock(48000, 0.1275);
    clock.stamp(4080, 10.085);
    EXPECT_NEAR(clock.stamp(24, 10.16), 10.085, 1e-9);
    EXPECT_NEAR(clock.stamp(2, 10.2), 10.0855, 1e-9);
    // Beyond the tolerated lag the source was suspended.
    EXPECT_NEAR(clock.stamp(48, 10.5), 10.499, 1e-9);
}

} // namespace
} // namespace vrell
