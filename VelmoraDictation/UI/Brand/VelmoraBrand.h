#pragma once

#include "PaletteFollower.h"

#include <QColor>
#include <QFont>
#include <QPalette>

namespace vrell::VelmoraBrand {

enum class Appearance { light, dark };

// Brand violet 693DEF, the same in light and dark appearance.
QColor accent();
// The red of an action that destroys what it acts on, FF3B30 in both
// appearances.
QColor destructive();
// The accent as text and tint on the palette's background: the violet in
// light appearance, a light violet that reads on dark backgrounds in dark.
QColor tint(const QPalette &palette);
// The rest follow the palette's appearance.
QColor surface(const QPalette &palette); // card backgrounds
QColor canvas(const QPalette &palette); // page and illustration backgrounds
QColor border(const QPalette &palette); // one-point outlines
bool isDark(const QPalette &palette);

// `palette` with the brand's selection and links: menus, lists and selected
// text highlight in the accent, with white on it; links take the tint.
QPalette withBrandColours(QPalette palette);
// The application's palette in dark appearance, brand colours included.
QPalette darkPalette();
// Makes `palette` the application's, for every open widget: Qt tells only
// windows, which pass it on to their children except those under a style
// sheet; these are told here.
void setApplicationPalette(const QPalette &palette);

// Hierarchical foreground styles of the palette's text colour.
QColor primary(const QPalette &palette);
QColor secondary(const QPalette &palette);
QColor quaternary(const QPalette &palette);

enum class TextStyle { title2, headline, body, callout, caption2 };
QFont font(TextStyle style);
// The system font at a point size and weight.
QFont systemFont(qreal pointSize, QFont::Weight weight);

} // namespace vrell::VelmoraBrand

class QAbstractButton;
class QFrame;
class QPainter;
class QPushButton;
class QRectF;
class QWidget;

namespace vrell::VelmoraBrand {

// A rounded rectangle filled with `fill` and outlined inside its edge.
void paintFrame(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill, const QColor &stroke,
                qreal lineWidth = 1);

// The prominent button: a white label on exactly `fill` (a style's lightened
// gradient would take the label below a readable contrast), a darker fill
// while pressed, and while disabled a fill that recedes into the card in
// the appearance of the palette around it, under a label that still reads.
// Labels and icons inside the button take the label colour.
void makeProminent(QPushButton &button, const QColor &fill);

// A one-point horizontal line in the brand's divider colour.
QFrame *divider(QWidget *parent = nullptr);
// The widget's text in the secondary style of the palette it sits on.
void makeSecondary(QWidget &widget);
// The button's label in the brand tint, the palette's link colour.
void makeLink(QAbstractButton &button);

} // namespace vrell::VelmoraBrand
