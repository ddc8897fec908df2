#pragma once

#include <QColor>
#include <QRect>
#include <QSize>

class QPainter;
class QPushButton;

// What the brand's own buttons share in drawing themselves.
namespace vrell::ButtonPainting {

// The keyboard focus as the style draws it, so every control shows it alike.
void paintFocus(QPushButton &button, QPainter &painter);
// The button's label and icon with `padding` each side, at least `height` tall.
QSize labelledSize(const QPushButton &button, int padding, int height);
// The icon and label centred in `area`, the label in `colour`.
void paintLabel(QPushButton &button, QPainter &painter, const QRect &area, const QColor &colour);

} // namespace vrell::ButtonPainting
