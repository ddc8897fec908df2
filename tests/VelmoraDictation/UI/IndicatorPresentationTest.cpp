/*
 * Checks the pure parts of the indicator: how times and levels are worded, which modes belong to a
 * meeting and what they announce, how the model notifies, and how the meter, the plate and the
 * placement get their numbers. Most tests run a table of inputs through a static function, with
 * boundary and non-finite values beside the ordinary ones. The model and meter tests work on
 * objects instead, since they check notifications, size and animation.
 */
#include "UI/Indicator/IndicatorPresentation.h"
#include "UI/Indicator/IndicatorModel.h"
#include "UI/Indicator/IndicatorPlacement.h"
#include "UI/Indicator/IndicatorSurface.h"
#include "UI/Indicator/LevelMeter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace vrell {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(IndicatorPresentation, ClockAndSpokenClock)
{
    struct Case {
        double seconds;
        const char *clock;
        const char *spoken;
    };
    // Fractions of a second are cut off, so 59.9 reads 0:59. Hours appear only when there are
    // some, and then minutes take two digits: 3725 = 3600 + 2 * 60 + 5 gives 1:02:05. 400000 s
    // would be 111:06:40 and is held at 99:59:59; negative and non-finite times count as zero.
    const Case cases[] = {
        {0, "0:00", "0 minutes, 0 seconds"},
        {59.9, "0:59", "0 minutes, 59 seconds"},
        {61, "1:01", "1 minutes, 1 seconds"},
        {245, "4:05", "4 minutes, 5 seconds"},
        {3600, "1:00:00", "1 hours, 0 minutes, 0 seconds"},
        {3661, "1:01:01", "1 hours, 1 minutes, 1 seconds"},
        {3725, "1:02:05", "1 hours, 2 minutes, 5 seconds"},
        {400000, "99:59:59", "99 hours, 59 minutes, 59 seconds"},
        {-5, "0:00", "0 minutes, 0 seconds"},
        {infinity, "0:00", "0 minutes, 0 seconds"},
        {-infinity, "0:00", "0 minutes, 0 seconds"},
        {nan, "0:00", "0 minutes, 0 seconds"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(IndicatorPresentation::elapsed(c.seconds), c.clock);
        EXPECT_EQ(IndicatorPresentation::spokenElapsed(c.seconds), c.spoken);
    }
}

TEST(IndicatorPresentation, LevelAsPercent)
{
    // The percentage is cut, not rounded: 0.456 gives 45 and 0.999 gives 99. Values above 1 are
    // held at 100, but infinity gives 0, so the test for a finite value has to come before the
    // clamping.
    const std::pair<float, const char *> cases[] = {
        {0.456f, "45 percent"},
        {1.7f, "100 percent"},
        {1.0f, "100 percent"},
        {-0.2f, "0 percent"},
        {0.999f, "99 percent"},
        {0.0f, "0 percent"},
        {std::numeric_limits<float>::quiet_NaN(), "0 percent"},
        {std::numeric_limits<float>::infinity(), "0 percent"},
    };
    for (const auto &[level, text] : cases)
        EXPECT_EQ(IndicatorPresentation::level(level), text) << level;
}

TEST(IndicatorModel, ModeGroupsAndAnnouncements)
{
    using M = IndicatorMode;
    // A null text stands for a mode without an announcement, as with the dictation modes.
    const std::tuple<M, bool, const char *> cases[] = {
        {M::recording, false, nullptr},
        {M::transcribing, false, nullptr},
        {M::hint, false, nullptr},
        {M::meetingConsent, true, "Meeting notes. Review consent before recording."},
        {M::meetingSetup, true, "Preparing the local meeting model. No recording has started."},
        {M::meetingStarting, true, "Starting meeting notes. Check the system permission prompt."},
        {M::meeting, true, "Meeting recording started"},
        {M::meetingFinishing, true, "Recording stopped. Finishing the local transcript."},
        {M::meetingError, true, "Meeting notes need your attention"},
    };
    for (const auto &[mode, meeting, text] : cases) {
        SCOPED_TRACE(int(mode));
        EXPECT_EQ(isMeetingMode(mode), meeting);
        // The two cases are kept apart because a QString made from a null pointer is an empty
        // text, which is not the same as no announcement.
        if (text)
            EXPECT_EQ(announcement(mode), QString(text));
        else
            EXPECT_FALSE(announcement(mode));
    }
}

TEST(IndicatorModel, StartsWithDefaultsAndNotifiesEveryAssignment)
{
    IndicatorModel model;
    EXPECT_EQ(model.state(), IndicatorState{});
    EXPECT_EQ(model.mode(), IndicatorMode::recording);
    int notifications = 0;
    QObject::connect(&model, &IndicatorModel::changed, [&] { ++notifications; });
    model.set(&IndicatorState::level, 0.5f);
    // Assigning the same value again still notifies; whoever listens has to compare for itself if
    // it wants only real changes.
    model.set(&IndicatorState::level, 0.5f);
    EXPECT_EQ(notifications, 2);

    int calls = 0;
    model.trigger(&IndicatorActions::onAccept); // unset: nothing
    model.actions.onAccept = [&] { ++calls; };
    EXPECT_EQ(notifications, 2); // actions are not published
    model.trigger(&IndicatorActions::onAccept);
    EXPECT_EQ(calls, 1);
}

TEST(IndicatorLevelMeter, BarHeightsFormAnArch)
{
    // The values follow 12 + 6 * sin(pi * index / 11), which is 12 at both ends and nearly 18 in
    // the middle. A single bar has no span to divide by, so it gets the full 18.
    const double expected[] = {12.0, 13.69, 15.24, 16.53, 17.46, 17.94, 17.94, 17.46, 16.53, 15.24, 13.69, 12.0};
    for (int index = 0; index < 12; ++index)
        EXPECT_NEAR(LevelMeter::barHeight(index, 12), expected[index], 0.01) << index;
    EXPECT_EQ(LevelMeter::barHeight(0, 1), 18);
    EXPECT_EQ(LevelMeter::naturalSize(12), QSizeF(69, 18));
}

TEST(IndicatorLevelMeter, LitBarsFollowTheClampedLevel)
{
    const float nanLevel = std::numeric_limits<float>::quiet_NaN();
    const float infinite = std::numeric_limits<float>::infinity();
    // Bars are rounded up, so the faintest sound lights one: 0.01 * 12 = 0.12 gives 1 and 0.51 *
    // 12 = 6.12 gives 7. Infinity lights none, while a finite 1.7 is held at all twelve.
    const std::pair<float, int> cases[] = {
        {0, 0},     {-0.3f, 0}, {nanLevel, 0}, {infinite, 0}, {-infinite, 0},
        {0.01f, 1}, {0.5f, 6},  {0.51f, 7},    {1, 12},       {1.7f, 12},
    };
    for (const auto &[level, lit] : cases) {
        LevelMeter meter(12, QSize(72, 20));
        meter.setLevel(level);
        EXPECT_EQ(meter.litBarCount(), lit) << level;
    }
    EXPECT_DOUBLE_EQ(LevelMeter::unlitOpacity(false), 0.2);
    EXPECT_DOUBLE_EQ(LevelMeter::unlitOpacity(true), 0.45);
}

TEST(IndicatorLevelMeter, AnimatesChangesUnlessMotionIsReduced)
{
    LevelMeter meter(12, QSize(66, 18));
    EXPECT_EQ(meter.size(), QSize(69, 18)); // twelve bars overhang the narrower frame
    // Both meters are shown before their level changes, so reduced motion is what separates the
    // two results.
    meter.show();
    meter.setLevel(0.5f);
    EXPECT_TRUE(meter.isAnimating());
    LevelMeter still(12, QSize(72, 20));
    still.setReduceMotion(true);
    still.show();
    still.setLevel(0.5f);
    EXPECT_FALSE(still.isAnimating());
}

TEST(IndicatorSurface, PlateFollowsTheDisplayPreferences)
{
    using Plate = IndicatorSurface::Plate;
    // The arguments are, in order, reduced transparency, increased contrast and a running
    // compositor.
    const auto options = [](bool transparency, bool contrast, bool compositor) {
        DisplayAccessibilityOptions o;
        o.reduceTransparency = transparency;
        o.increaseContrast = contrast;
        o.compositorRunning = compositor;
        return o;
    };
    EXPECT_EQ(IndicatorSurface::plate(options(false, false, true)), (Plate{false, false, 0.5, 1}));
    // Either preference, or the lack of a compositor, takes the third value from 0.5 to 1.
    // Increased contrast also decides the last value: 0.5 with it, even when transparency is
    // reduced too, and 0.12 without.
    EXPECT_EQ(IndicatorSurface::plate(options(true, false, true)), (Plate{true, true, 1, 0.12}));
    EXPECT_EQ(IndicatorSurface::plate(options(false, true, true)), (Plate{true, true, 1, 0.5}));
    EXPECT_EQ(IndicatorSurface::plate(options(true, true, true)), (Plate{true, true, 1, 0.5}));
    EXPECT_EQ(IndicatorSurface::plate(options(false, false, false)), (Plate{true, true, 1, 0.12}));
}

TEST(IndicatorPlacement, WidthsByModeAndScreen)
{
    using M = IndicatorMode;
    const QRect wide(0, 0, 1440, 900);
    EXPECT_EQ(IndicatorPlacement::width(M::recording, false, wide), 300);
    // The lock widens a dictation mode from 300 to 360 but leaves a meeting card at 440. On a
    // narrow screen the width is held to the screen less 32, so 320 gives 288.
    EXPECT_EQ(IndicatorPlacement::width(M::transcribing, true, wide), 360);
    EXPECT_EQ(IndicatorPlacement::width(M::hint, false, wide), 480);
    EXPECT_EQ(IndicatorPlacement::width(M::meetingConsent, false, wide), 440);
    EXPECT_EQ(IndicatorPlacement::width(M::meetingError, true, wide), 440);
    EXPECT_EQ(IndicatorPlacement::width(M::recording, false, QRect(0, 0, 320, 600)), 288);
}

TEST(IndicatorPlacement, SitsCentredNearTheBottomAndClearOfTheTop)
{
    const QRect visible(100, 30, 1000, 800); // bottom edge at 830
    // The height of 40 is raised to the minimum of 52, so y = 830 - 96 - 52 = 682 and x = 100 +
    // (1000 - 300) / 2 = 450.
    EXPECT_EQ(IndicatorPlacement::frame(IndicatorMode::recording, false, visible, 40), QRect(450, 682, 300, 52));
    // A meeting card sits higher, with 168 below it: 830 - 168 - 200 = 462. At a height of 790
    // that would give -128, so the top limit of 30 + 16 = 46 applies.
    EXPECT_EQ(IndicatorPlacement::frame(IndicatorMode::meeting, false, visible, 200), QRect(380, 462, 440, 200));
    EXPECT_EQ(IndicatorPlacement::frame(IndicatorMode::meeting, false, visible, 790).y(), 46);
}

} // namespace
} // namespace vrell
