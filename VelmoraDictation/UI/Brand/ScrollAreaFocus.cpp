#include "ScrollAreaFocus.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>

namespace vrell {

ScrollAreaFocus::ScrollAreaFocus(QObject *parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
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
    }
    return false;
}

} // namespace vrell
