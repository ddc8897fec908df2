/*
 * Checks the emblem's pulse and geometry, the small widget that animates it, and the reader that
 * turns SVG path text into painter paths. Opacity is a pure function of step and elapsed seconds,
 * so the pulse is tested without a clock or a window. The widget adds only a timer tied to being
 * shown and to reduced motion.
 */
#include "UI/Brand/DictationActivity.h"
#include "UI/Brand/SvgPathReader.h"
#include "UI/Brand/VelmoraEmblem.h"

#include <QTest>
#include <gtest/gtest.h>

namespace vrell {
namespace {

// One cycle lasts 1.2 s and each step starts 0.3 s after the one before, so the peak at 0.144 s
// for step 0 comes at 0.444, 0.744 and 1.044 s for the others. A step that has not started rests
// at 0.22. The last case is the mean of 1.0 and 0.55.
TEST(BrandEmblem, OpacityFollowsTheKeyframeTable)
{
    struct Case {
        int step;
        double elapsed;
        double opacity;
    };
    const Case cases[] = {
        {0, 0.0, 0.22},   {1, 0.0, 0.22},  {2, 0.0, 0.22},  {3, 0.0, 0.22},    {0, 0.144, 1.0},  {1, 0.144, 0.22},
        {3, 0.144, 0.22}, {1, 0.444, 1.0}, {2, 0.744, 1.0}, {3, 1.044, 1.0},   {0, 0.432, 0.55}, {0, 0.72, 0.22},
        {0, 1.0, 0.22},   {0, 1.2, 0.22},  {0, 1.344, 1.0}, {0, 0.288, 0.775}, // halfway from 0.12 to 0.36: the eased
                                                                               // midpoint
    };
    for (const auto &[step, elapsed, opacity] : cases)
        EXPECT_NEAR(VelmoraEmblem::opacity(step, elapsed), opacity, 1e-6) << step << " at " << elapsed;
}

// Step 3 starts at 3 × 0.3 = 0.9 s. Earlier than that it still rests, so its opacity need not
// match the one a cycle later.
TEST(BrandEmblem, PeriodicOnceAllStepsRun)
{
    for (int step = 0; step < 4; ++step)
        for (double t = 0.9; t < 2.1; t += 0.037)
            EXPECT_NEAR(VelmoraEmblem::opacity(step, t), VelmoraEmblem::opacity(step, t + 1.2), 1e-9);
}

TEST(BrandEmblem, EasingIsTheEaseInOutCurve)
{
    EXPECT_NEAR(VelmoraEmblem::easing(0), 0, 1e-9);
    EXPECT_NEAR(VelmoraEmblem::easing(0.5), 0.5, 1e-9);
    EXPECT_NEAR(VelmoraEmblem::easing(1), 1, 1e-9);
    // A straight line would pass the three checks above; these two require a slow start and a slow
    // end.
    EXPECT_LT(VelmoraEmblem::easing(0.2), 0.2);
    EXPECT_GT(VelmoraEmblem::easing(0.8), 0.8);
}

TEST(BrandEmblem, FacetsFitCentredWithTheirProportions)
{
    QRectF bounds;
    for (int facet = 0; facet < 4; ++facet)
        bounds |= VelmoraEmblem::facetPath(facet, QRectF(0, 0, 40, 16)).boundingRect();
    EXPECT_NEAR(bounds.height(), 16, 1e-6);
    // Height is the limit here: 16 × 600 / 824 is about 11.65, well inside the 40 available, so
    // the spare width is split evenly around x = 20.
    EXPECT_NEAR(bounds.width(), 16 * 600.0 / 824, 1e-6);
    EXPECT_NEAR(bounds.center().x(), 20, 1e-6);
    EXPECT_NEAR(bounds.center().y(), 8, 1e-6);
}

TEST(BrandEmblem, LowerFacetsAreTheUpperOnesTurnedHalfATurn)
{
    const auto &facets = VelmoraEmblem::facets();
    for (const auto &[upper, lower] : {std::pair{0, 2}, std::pair{1, 3}}) {
        const QRectF a = facets[std::size_t(upper)].boundingRect();
        const QRectF b = facets[std::size_t(lower)].boundingRect();
        // A half turn about (540, 540) sends x to 1080 - x, so the centres of a pair add up to
        // 1080 on both axes.
        EXPECT_NEAR(a.center().x() + b.center().x(), 1080, 1e-6);
        EXPECT_NEAR(a.center().y() + b.center().y(), 1080, 1e-6);
        EXPECT_NEAR(a.width(), b.width(), 1e-6);
    }
}

TEST(BrandEmblem, ReducedMotionShowsGradedFacetsAndNeverTicks)
{
    DictationActivity activity;
    activity.setReduceMotion(true);
    activity.show();
    EXPECT_FALSE(activity.isAnimating());
    // Each step is 0.22 fainter than the one before, whatever the elapsed time.
    for (const auto &[step, opacity] : {std::pair{0, 1.0}, {1, 0.78}, {2, 0.56}, {3, 0.34}})
        EXPECT_NEAR(activity.stepOpacity(step, 0.5), opacity, 1e-9);
    EXPECT_EQ(VelmoraEmblem::facetAtStep, (std::array{0, 1, 3, 2}));
}

TEST(BrandEmblem, TimerRunsAtMostSixtyTimesASecondOnlyWhileShown)
{
    DictationActivity activity;
    EXPECT_EQ(activity.size(), QSize(16, 16));
    EXPECT_EQ(activity.accessibleName(), "Working");
    EXPECT_FALSE(activity.isAnimating());
    activity.show();
    EXPECT_TRUE(activity.isAnimating());
    // In milliseconds: an interval of 16 would give 62.5 ticks a second and fail.
    EXPECT_GE(DictationActivity::frameInterval, 1000.0 / 60);
    activity.hide();
    EXPECT_FALSE(activity.isAnimating());
}

TEST(BrandSvgPath, TokenisesCommandsAndNumbers)
{
    using SvgPathReader::Command;
    EXPECT_EQ(SvgPathReader::commands("M10-20L3.5,4 h-2z"),
              (std::vector<Command>{{'M', {10, -20}}, {'L', {3.5, 4}}, {'h', {-2}}, {'z', {}}}));
    // Numbers before the first command are dropped.
    EXPECT_EQ(SvgPathReader::commands("5 M1 2"), (std::vector<Command>{{'M', {1, 2}}}));
    // Any letter begins a command, even the e of an exponent, so M keeps one number and e takes
    // the rest.
    EXPECT_EQ(SvgPathReader::commands("M1e-3 2"), (std::vector<Command>{{'M', {1}}, {'e', {-3, 2}}}));
}

TEST(BrandSvgPath, ReadsLinesAndArcsAndStopsAtOtherCommands)
{
    const QPainterPath square = SvgPathReader::path("M0 0 H10 V10 h-10 Z");
    EXPECT_EQ(square.boundingRect(), QRectF(0, 0, 10, 10));

    const QPainterPath halfCircle = SvgPathReader::path("M0 0 A5 5 0 0 1 10 0 Z");
    EXPECT_NEAR(halfCircle.boundingRect().height(), 5, 0.05);
    EXPECT_NEAR(halfCircle.boundingRect().top(), -5, 0.05) << "sweep 1 runs through negative y";

    // A radius of 1 cannot span a chord of 10, so it grows to 5.
    const QPainterPath tooSmall = SvgPathReader::path("M0 0 A1 1 0 0 1 10 0");
    EXPECT_NEAR(tooSmall.boundingRect().width(), 10, 0.05) << "radii are scaled up to reach the end point";

    // With a zero radius the arc becomes a straight line to its end point.
    const QPainterPath zeroRadius = SvgPathReader::path("M0 0 A0 5 0 0 1 10 4");
    EXPECT_EQ(zeroRadius.boundingRect(), QRectF(0, 0, 10, 4));

    // C ends the reading, so the L after it adds nothing and the bounds stop at x = 10.
    const QPainterPath curve = SvgPathReader::path("M0 0 L10 0 C 20 20 30 30 40 40 L50 50");
    EXPECT_EQ(curve.boundingRect(), QRectF(0, 0, 10, 0));

    // L is left with the single number 1, which makes no point, and the e then ends the path.
    const QPainterPath exponent = SvgPathReader::path("M0 0 L1e3 5");
    EXPECT_EQ(exponent.boundingRect(), QRectF(0, 0, 0, 0));
}

} // namespace
} // namespace vrell
