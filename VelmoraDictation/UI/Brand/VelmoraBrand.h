#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

namespace vrell::VelmoraBrand {

// Brand violet 693DEF, the same in light and dark appearance.
QColor accent();
// The rest follow the palette's appearance.
QColor surface(const QPalette &palette); // card backgrounds
QColor canvas(const QPalette &palette); // page and illustration backgrounds
QColor border(const QPalette &palette); // one-point outlines
bool isDark(const QPalette &palette);

// `palette` with the brand's selection: menus, lists and selected text
// highlight in the accent, with white on it.
QPalette withBrandHighlight(QPalette palette);

// Hierarchical foreground styles of the palette's text colour.
QColor primary(const QPalette &palette);
QColor secondary(const QPalette &palette);
QColor quaternary(const QPalette &palette);

enum class TextStyle { title2, headline, body, callout, caption2 };
QFont font(TextStyle style);
// The system font at a point size and weight.
QFont systemFont(qreal pointSize, QFont::Weight weight);

} // namespace vrell::VelmoraBrand

class QPainter;
class QPushButton;
class QRectF;

namespace vrell::VelmoraBrand {

// A rounded rectangle filled with `fill` and outlined inside its edge.
void paintFrame(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill, const QColor &stroke,
                qreal lineWidth = 1);

// The prominent button: a white label on exactly `fill` (a style's lightened
// gradient would take the label below a readable contrast), a darker fill
// while pressed, and while disabled a pale fill under a dark label of the
// same hue. Labels and icons inside the button take the label colour.
void makeProminent(QPushButton &button, const QColor &fill);

} // namespace vrell::VelmoraBrand
