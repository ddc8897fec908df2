/*
 * Builds the emblem's facet outlines from two path strings and works out how strongly each
 * animation step shows at a given time. For drawing, facetPath() takes an outline from facets()
 * and fits it into a target rectangle. For animation, opacity() blends between keyframes through
 * easing(), apart from any geometry. The outlines are built once and shared; everything else
 * depends on the arguments alone.
 */
#include "VelmoraEmblem.h"

#include "SvgPathReader.h"

#include <QTransform>
#include <algorithm>
#include <cmath>

namespace vrell::VelmoraEmblem {
namespace {

// Upper-right chevron: from the top corner over the rounded upper-right corner,
// then back diagonally towards the inner left column.
constexpr auto upperChevron = "M400,128 H760 A80,80 0 0 1 840,208 V288 H560 L400,448 Z";
// Left column, rounded at its upper-left corner.
constexpr auto leftColumn = "M240,208 A80,80 0 0 1 320,128 H400 V792 H240 Z";

} // namespace

const std::array<QPainterPath, 4> &facets()
{
    static const std::array<QPainterPath, 4> outlines = [] {
        // The last call acts on a point first: it moves to the origin, turns and moves back. So
        // (x, y) becomes (1080 - x, 1080 - y), and the chevron's corner (400, 448) lands on (680,
        // 632).
        QTransform halfTurn;
        halfTurn.translate(540, 540);
        halfTurn.rotate(180);
        halfTurn.translate(-540, -540);
        const QPainterPath chevron = SvgPathReader::path(QString::fromLatin1(upperChevron));
        const QPainterPath column = SvgPathReader::path(QString::fromLatin1(leftColumn));
        return std::array{chevron, column, halfTurn.map(chevron), halfTurn.map(column)};
    }();
    return outlines;
}

QPainterPath facetPath(int index, const QRectF &rect)
{
    // The tighter side decides: in an 18 × 18 square the scale is 18 / 824, so the emblem fills
    // the height and is about 13.1 wide.
    const double scale = std::min(rect.height() / designBox.height(), rect.width() / designBox.width());
    QTransform fit;
    fit.translate(rect.center().x() - scale * 540, rect.center().y() - scale * 540);
    fit.scale(scale, scale);
    return fit.map(facets()[std::size_t(index)]);
}

double easing(double progress)
{
    // Solve x(t) = progress for the curve parameter, then return y(t).
    constexpr double x1 = 0.42, y1 = 0.0, x2 = 0.58, y2 = 1.0;
    const auto bezier = [](double t, double a, double b) {
        const double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    progress = std::clamp(progress, 0.0, 1.0);
    double low = 0, high = 1, t = progress;
    // x(t) rises all the way from 0 to 1, so halving the interval closes in on a single t.
    for (int i = 0; i < 60; ++i) {
        t = (low + high) / 2;
        if (bezier(t, x1, x2) < progress)
            low = t;
        else
            high = t;
    }
    return bezier(t, y1, y2);
}

double opacity(int step, double elapsed)
{
    constexpr double cycle = 1.2;
    struct Keyframe {
        double phase;
        double opacity;
    };
    constexpr std::array<Keyframe, 5> keyframes{{{0, 0.22}, {0.12, 1.0}, {0.36, 0.55}, {0.6, 0.22}, {1.0, 0.22}}};

    // Steps start 0.3 s apart. For step 1 at 0.372 s the phase is 0.072 / 1.2 = 0.06, halfway to
    // the peak at 0.12, giving 0.22 + 0.78 × 0.5 = 0.61.
    const double delay = step * cycle * 0.25;
    if (elapsed < delay)
        return restingOpacity;
    const double cycles = (elapsed - delay) / cycle;
    const double phase = cycles - std::floor(cycles);
    for (std::size_t i = 1; i < keyframes.size(); ++i) {
        if (keyframes[i].phase > phase) {
            const auto &a = keyframes[i - 1];
            const auto &b = keyframes[i];
            return a.opacity + (b.opacity - a.opacity) * easing((phase - a.phase) / (b.phase - a.phase));
        }
    }
    return restingOpacity;
}

} // namespace vrell::VelmoraEmblem
