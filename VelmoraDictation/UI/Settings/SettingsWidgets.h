#pragma once

#include "UI/Brand/PhosphorGlyph.h"
#include "UI/Brand/VelmoraBrand.h"

#include <QIcon>

#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QBoxLayout;
class QFrame;
class QLabel;
class QVBoxLayout;

namespace vrell {

// Small pieces the settings panes share.
namespace SettingsWidgets {

// A plain-text, wrapping label in a brand style; outside texts (names,
// messages, entries) are never read as markup.
QLabel *text(const QString &text, VelmoraBrand::TextStyle style, bool secondary, QWidget *parent = nullptr);
// A tool tip that shows `text` as it stands: Qt reads a tool tip that looks
// like markup as markup.
QString plainToolTip(const QString &text);
// A label's foreground: the palette's secondary style, or `colour`.
void setForeground(QLabel &label, const QColor &colour);
QFrame *divider(QWidget *parent = nullptr);
// A glyph as a button icon of `size` points in `colour`.
QIcon glyphIcon(PhosphorGlyph glyph, PhosphorWeight weight, int size, const QColor &colour);
// Fills `owner` with a page that scrolls vertically around a leading column
// spaced and padded 16 points, headed by `title` and `subtitle`; returns
// the column's layout, whose parent widget holds the page's content.
QVBoxLayout &headedPage(QWidget &owner, const QString &title, const QString &subtitle);
// A line in the palette's border colour.
void setLineColour(QFrame &line);
// Moves every item out of `layout` and deletes it later, so a widget inside
// may clear the box it sits in from one of its own signals.
void clear(QBoxLayout &layout);
// Lets `task` run on by itself; the state it changes is published by its
// owner, so a failure needs no answer here.
void start(QCoro::Task<void> task);

} // namespace SettingsWidgets

// A box whose content is built anew from the model each time rebuild() is
// called, for parts whose shape changes with the state they show.
class RebuiltBox final : public QWidget {
    Q_OBJECT

public:
    using Builder = std::function<void(QVBoxLayout &layout, QWidget &box)>;

    explicit RebuiltBox(Builder build, QWidget *parent = nullptr);
    void rebuild();

private:
    Builder m_build;
    QVBoxLayout *m_layout;
};

} // namespace vrell
