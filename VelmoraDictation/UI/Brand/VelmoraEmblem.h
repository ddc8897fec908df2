#pragma once

#include <QPainterPath>
#include <QRectF>
#include <array>

namespace vrell::VelmoraEmblem {

// The emblem box in design space: origin (240, 128), 600 × 824, centred on (540, 540).
inline constexpr QRectF designBox{240, 128, 600, 824};

// The four facet outlines in design space; facets 2 and 3 are facets 0 and 1
// turned half a turn about the centre.
const std::array<QPainterPath, 4> &facets();
// Facet `index` scaled and centred into `rect`, with the same transform for
// every facet so together they form the emblem.
QPainterPath facetPath(int index, const QRectF &rect);

// Ease-in-out cubic Bézier unit curve with control points (0.42, 0) and (0.58, 1).
double easing(double progress);
// Opacity of the facet drawn at animation `step` (0–3), `elapsed` seconds in.
double opacity(int step, double elapsed);

// The facet drawn at each step, bottom layer first.
inline constexpr std::array<int, 4> facetAtStep{0, 1, 3, 2};
inline constexpr double restingOpacity = 0.22;

} // namespace vrell::VelmoraEmblem
