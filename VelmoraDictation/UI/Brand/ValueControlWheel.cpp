#include "ValueControlWheel.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QScrollBar>

namespace vrell {

ValueControlWheel::ValueControlWheel(QObject *parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
    // Sent once the focus events of a change are delivered, also for a
    // change to no widget, which has no FocusIn to consume the mark.
    connect(qApp, &QApplication::focusChanged, this, [this] { m_leftUnusable = false; });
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
    case QEvent::FocusOut:
        // Qt hands the focus of a control that hides or is disabled to the
        // next one, as if by Tab.
        m_leftUnusable = !widget->isVisible() || !widget->isEnabled();
        return false;
    case QEvent::FocusIn:
        focusArrived(*widget, static_cast<QFocusEvent *>(event)->reason());
        return false;
    case QEvent::Wheel:
        if (!isValueControl(widget) || chosenByUser(*widget))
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

void ValueControlWheel::focusArrived(QWidget &widget, Qt::FocusReason reason)
{
    // A popup (a combo box's list, a menu) hands the focus back to where
    // it came from.
    if (widget.window()->windowType() == Qt::Popup)
        return;
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
        m_chosen = m_leftUnusable ? nullptr : &widget;
        break;
    case Qt::MouseFocusReason:
    case Qt::ShortcutFocusReason:
        m_chosen = &widget;
        break;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
        // Focus coming back to the window or from a popup keeps the user's
        // choice, and a window's first focus was never chosen.
        break;
    default:
        m_chosen = nullptr;
        break;
    }
}

bool ValueControlWheel::chosenByUser(const QWidget &control) const
{
    // A spin box's or combo box's focus may rest on its own field.
    return m_chosen && control.hasFocus() && (m_chosen == &control || control.isAncestorOf(m_chosen));
}

} // namespace vrell
