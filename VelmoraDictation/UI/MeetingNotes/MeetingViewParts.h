#pragma once

#include "UI/Brand/PhosphorGlyph.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>
#include <QStringList>

class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;

// Small building blocks the meeting views share. Every text that comes from
// outside (titles, names, transcript lines, file names) is shown as plain
// text: labels never guess rich text, tooltips are escaped when needed.
namespace vrell::MeetingViewParts {

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent = nullptr);
// The same in the palette's secondary text colour.
QLabel *secondaryLabel(const QString &text, const QFont &font, QWidget *parent = nullptr);
// A tooltip that shows `text` literally, also when it looks like markup.
QString plainToolTip(const QString &text);
// Tints a widget's text with the palette's secondary colour.
void makeSecondary(QWidget &widget);
// Digits of equal width, so that changing times and counts do not jitter.
void useTabularDigits(QFont &font);
// A small indeterminate progress indicator, `width` points wide.
QProgressBar *spinner(int width);
// A one-point horizontal line.
QFrame *divider(QWidget *parent = nullptr);
// A label limited to `lines` lines of its font, a cut last line ending in
// "…"; the full text is its tooltip.
void limitLines(QLabel &label, int lines);
// `text` wrapped to `width` in `font` as `limitLines` shows it: at most
// `lines` lines, a cut last line ending in "…".
QStringList clampedLines(const QString &text, const QFont &font, int width, int lines);
// A borderless button drawn like a link.
QPushButton *linkButton(const QString &title, QWidget *parent = nullptr);
// A borderless button that opens `menu`, without a menu indicator.
QToolButton *menuButton(const QString &title, QMenu *menu, const QFont &font, QWidget *parent = nullptr);
// A glyph as a button icon, in `colour`.
QIcon glyphIcon(PhosphorGlyph glyph, const QColor &colour, int size = 16,
                PhosphorWeight weight = PhosphorWeight::regular);

} // namespace vrell::MeetingViewParts
