/*
 * Probes rendered icons pixel by pixel: the menu bar icon in its states and appearances, and the
 * application icon at large sizes. A badge marks each state other than idle, set off from the
 * glyph by a cleared halo, and the idle image serves as the control for that halo. The application
 * icon is compared with a mask built from the same emblem facets.
 */
#include "UI/Brand/VelmoraEmblem.h"
#include "UI/Brand/VelmoraMark.h"
#include "UI/Brand/VelmoraMenuBarIcon.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using State = VelmoraMenuBarIcon::State;
using Appearance = VelmoraMenuBarIcon::Appearance;

TEST(BrandMenuBarIcon, DescribesEachState)
{
    EXPECT_EQ(VelmoraMenuBarIcon::accessibilityDescription(State::idle), "Velmora Vrell");
    EXPECT_EQ(VelmoraMenuBarIcon::accessibilityDescription(State::recording), "Velmora Vrell, recording dictation");
    EXPECT_EQ(VelmoraMenuBarIcon::accessibilityDescription(State::transcribing), "Velmora Vrell, transcribing");
    EXPECT_EQ(VelmoraMenuBarIcon::accessibilityDescription(State::meeting), "Velmora Vrell, taking meeting notes");
}

// Rendered at 8× so single points can be probed; coordinates are in points,
// y down.
constexpr int scale = 8;
// Converts points to pixels by scaling and cutting off the fraction: (10.7, 15) reads pixel (85,
// 120). It suits only images rendered at this scale.
int alphaAt(const QImage &image, double x, double y)
{
    return qAlpha(image.pixel(int(x * scale), int(y * scale)));
}

TEST(BrandMenuBarIcon, BadgesDifferByShapeBehindATransparentHalo)
{
    struct Case {
        State state;
        bool centre; // (14, 15): the badge's centre
        bool ring; // (14, 12.9): on the badge's outline
        bool corner; // (12, 13): inside the meeting square and the ring's stroke, outside the dot
    };
    const Case cases[] = {
        {State::recording, true, true, false},
        {State::transcribing, false, true, true},
        {State::meeting, true, true, true},
    };
    // The three probes together tell the badges apart: the dot misses the corner, the ring has an
    // empty centre, and the square covers all three. Half opacity is the limit, so a soft edge
    // does not decide the result.
    for (const auto &[state, centre, ring, corner] : cases) {
        SCOPED_TRACE(int(state));
        const QImage image = VelmoraMenuBarIcon::image(state, Appearance::light, scale);
        EXPECT_EQ(alphaAt(image, 14, 15) > 128, centre);
        EXPECT_EQ(alphaAt(image, 14, 12.9) > 128, ring);
        EXPECT_EQ(alphaAt(image, 12, 13) > 128, corner);
        // This point lies 3.3 to the left of the badge's centre. It must be exactly 0, since any
        // remainder would let the glyph run into the badge.
        EXPECT_EQ(alphaAt(image, 10.7, 15), 0) << "the halo is cleared";
    }
}

TEST(BrandMenuBarIcon, IdleKeepsTheGlyphWhereTheHaloWouldBe)
{
    const QImage idle = VelmoraMenuBarIcon::image(State::idle, Appearance::light, scale);
    // The same point is solid glyph when idle, which shows that the halo removes something there
    // in the other states.
    EXPECT_GT(alphaAt(idle, 10.7, 15), 128);
    EXPECT_GT(alphaAt(idle, 14, 15), 128);
    EXPECT_GT(alphaAt(idle, 4.2, 9), 128);
}

TEST(BrandMenuBarIcon, LightAndDarkVariantsTintTheSameShape)
{
    const QImage light = VelmoraMenuBarIcon::image(State::recording, Appearance::light, 2);
    const QImage dark = VelmoraMenuBarIcon::image(State::recording, Appearance::dark, 2);
    // The loops below read 36 × 36 pixels, so a wrong size has to stop the test first.
    ASSERT_EQ(light.size(), QSize(36, 36));
    EXPECT_EQ(light.deviceIndependentSize(), QSizeF(18, 18));
    bool sawOpaque = false;
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 36; ++x) {
            const QColor l = light.pixelColor(x, y), d = dark.pixelColor(x, y);
            ASSERT_EQ(l.alpha(), d.alpha());
            // Colour is compared only at full opacity, because rounding can shift the colour of a
            // partly transparent pixel.
            if (l.alpha() == 255) {
                sawOpaque = true;
                EXPECT_EQ(l, QColor(Qt::black));
                EXPECT_EQ(d, QColor(Qt::white));
            }
        }
    }
    // Without this, an entirely blank image would pass.
    EXPECT_TRUE(sawOpaque);
}

// The application icon at the theme's largest sizes: wherever the glyph's
// facets meet, the glyph is solid white, without a seam of the violet behind.
TEST(BrandMenuBarIcon, TheApplicationIconsGlyphHasNoSeamsAtLargeSizes)
{
    for (const int side : {256, 512}) {
        const QImage icon = VelmoraMark::image(side);
        // The mask must use the same inset as the icon or the two shapes would not line up. At 256
        // it is 46.08, which leaves a glyph square of 163.84.
        const qreal inset = 0.18 * side;
        const QRectF glyph(inset, inset, side - 2 * inset, side - 2 * inset);
        // Where the glyph is, drawn facet by facet without antialiasing,
        // which leaves no gap between neighbours.
        QImage mask(side, side, QImage::Format_Grayscale8);
        mask.fill(0);
        QPainter painter(&mask);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        for (int index = 0; index < 4; ++index)
            painter.drawPath(VelmoraEmblem::facetPath(index, glyph));
        painter.end();
        // True when the whole 5 × 5 block around a pixel lies in the mask. This leaves out the
        // glyph's outer edge, where antialiasing rightly blends white with violet, but keeps the
        // joins between facets.
        const auto deepInside = [&mask](int x, int y) {
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    const QPoint point(x + dx, y + dy);
                    if (!mask.rect().contains(point) || qGray(mask.pixel(point)) == 0)
                        return false;
                }
            }
            return true;
        };
        int seams = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QColor colour = icon.pixelColor(x, y);
                // The lowest channel reveals the violet best: its green is 61 against 255 for
                // white, so a tint of little more than 5% already falls below 245.
                if (deepInside(x, y) && std::min({colour.red(), colour.green(), colour.blue()}) < 245)
                    ++seams;
            }
        }
        EXPECT_EQ(seams, 0) << side;
    }
}

} // namespace
} // namespace vrell
