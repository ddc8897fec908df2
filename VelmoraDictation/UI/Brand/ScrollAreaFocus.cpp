/*
 * Takes scroll areas out of the Tab order and scrolls controls into view when the keyboard focuses
 * them. A filter on the application sees the events of its widgets, so the QApplication must exist
 * before this object does.
 */
#include "ScrollAreaFocus.h"

#include "FocusIndicator.h"

#include <QApplication>
#include <QFocusEvent>
#include <QScrollArea>

namespace vrell {

ScrollAreaFocus::ScrollAreaFocus(QObject *parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
    // Widgets polished before the filter was installed send no further Polish event for it to
    // catch.
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(widget))
            scroll->setFocusPolicy(Qt::NoFocus);
    }
}

ScrollAreaFocus::~ScrollAreaFocus()
{
    qApp->removeEventFilter(this);
}

bool ScrollAreaFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Polish) {
        if (auto *scroll = qobject_cast<QScrollArea *>(watched))
            scroll->setFocusPolicy(Qt::NoFocus);
    } else if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        // Focus by mouse or by the program leaves the page where it is.
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            scrollIntoView(*static_cast<QWidget *>(watched));
            break;
        default:
            break;
        }
    }
    return false;
}

void ScrollAreaFocus::scrollIntoView(QWidget &focused)
{
    // The whole box that hands its focus to the control, ring included.
    QWidget *shown = FocusIndicator::ringTarget(&focused);
    // Works from the innermost scroller outwards, so that each outer one sees where the inner one
    // has moved the control.
    for (QWidget *parent = shown->parentWidget(); parent && !parent->isWindow(); parent = parent->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(parent);
            scroll && scroll->widget() && scroll->widget()->isAncestorOf(shown))
            scroll->ensureWidgetVisible(shown);
    }
}

} // namespace vrell
