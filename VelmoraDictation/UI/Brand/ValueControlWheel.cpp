#include "ValueControlWheel.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>

namespace vrell {

ValueControlWheel::ValueControlWheel(QObject *parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
    for (QWidget *widget : QApplication::allWidgets()) {
        if (isValueControl(widget))
            keepWheelFromFocusing(*widget);
    }
}

ValueControlWheel::~ValueControlWheel()
{
    qApp->removeEventFilter(this);
}

bool ValueControlWheel::isValueControl(const QObject *object)
{
    return qobject_cast<const QAbstractSpinBox *>(object) || qobject_cast<const QComboBox *>(object)
        || (qobject_cast<const QAbstractSlider *>(object) && !qobject_cast<const QScrollBar *>(object));
}

bool ValueControlWheel::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    switch (event->type()) {
    case QEvent::Polish:
        if (isValueControl(widget))
            keepWheelFromFocusing(*widget);
        return false;
    case QEvent::Wheel:
        if (!isValueControl(widget) || m_focus.chosen(*widget))
            return false;
        // Left unaccepted, Qt hands the wheel on to the parents, up to the
        // scroller around the page.
        event->ignore();
        return true;
    default:
        return false;
    }
}

void ValueControlWheel::keepWheelFromFocusing(QWidget &control)
{
    // Qt focuses a control with this policy before it delivers the wheel.
    if (control.focusPolicy() == Qt::WheelFocus)
        control.setFocusPolicy(Qt::StrongFocus);
}

} // namespace vrell
