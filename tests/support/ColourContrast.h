#pragma once

#include <QColor>
#include <QImage>
#include <QMap>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace vrell::testing {

// The contrast ratio of two opaque colours as the accessibility guidelines
// define it: 1 (none) to 21 (black on white).
inline double contrastRatio(const QColor &first, const QColor &second)
{
    const auto luminance = [](const QColor &colour) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const double lighter = std::max(luminance(first), luminance(second));
    const double darker = std::min(luminance(first), luminance(second));
    return (lighter + 0.05) / (darker + 0.05);
}

// The colour that covers most of an image: a control's fill behind its label.
inline QColor dominantColour(const QImage &image)
{
    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    }
    const auto most = std::max_element(counts.cbegin(), counts.cend());
    return most == counts.cend() ? QColor() : QColor::fromRgb(most.key());
}

// How far a control's label stands out from its fill: the fill is the
// colour covering most of the drawing, the label its strongest contrast.
inline double labelContrast(const QImage &drawn)
{
    const QColor fill = dominantColour(drawn);
    double strongest = 1;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x)
            strongest = std::max(strongest, contrastRatio(fill, QColor::fromRgb(drawn.pixel(x, y))));
    }
    return strongest;
}

// How far the chosen one of two choices drawn in `window` stands out from
// the other: the contrast of the colours filling most of each.
inline double choiceContrast(QWidget &window, const QWidget &chosen, const QWidget &other)
{
    const QImage drawn = window.grab().toImage();
    const auto fill = [&drawn, &window](const QWidget &choice) {
        const QRect inside(choice.mapTo(&window, QPoint(0, 0)), choice.size());
        return dominantColour(drawn.copy(inside.adjusted(3, 3, -3, -3)));
    };
    return contrastRatio(fill(chosen), fill(other));
}

} // namespace vrell::testing
