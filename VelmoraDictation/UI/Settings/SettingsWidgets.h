#pragma once

#include "UI/Brand/VelmoraBrand.h"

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
// A label's foreground: the palette's secondary style, or `colour`.
void setForeground(QLabel &label, const QColor &colour);
QFrame *divider(QWidget *parent = nullptr);
// A page that scrolls vertically around a leading column spaced and
// padded 16 points; `column` receives the column's layout.
QWidget *scrollingPage(QWidget *parent, QVBoxLayout *&column);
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
