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

} // namespace
} // namespace vrell
