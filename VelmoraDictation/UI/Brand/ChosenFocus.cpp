#include "ChosenFocus.h"

#include <QApplication>
#include <QFocusEvent>
#include <QWidget>

namespace vrell {

ChosenFocus::ChosenFocus(QWidget *scope, QObject *parent)
    : QObject(parent ? parent : scope)
    , m_scope(scope)
    , m_scoped(scope != nullptr)
{
    qApp->installEventFilter(this);
    // Sent once the focus events of a change are delivered, also for a
    // change to no widget, which has no FocusIn to consume the mark.
    connect(qApp, &QApplication::focusChanged, this, [this] { m_leftUnusable = false; });
}

ChosenFocus::~ChosenFocus()
{
    qApp->removeEventFilter(this);
}

bool ChosenFocus::chosen(const QWidget &widget) const
{
    return m_chosen && widget.hasFocus() && (m_chosen == &widget || widget.isAncestorOf(m_chosen));
}

bool ChosenFocus::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    if (event->type() == QEvent::Hide && m_scoped && widget == m_scope && !event->spontaneous()) {
        // Shown again, the scope is as fresh as at first.
        m_chosen = nullptr;
    } else if (event->type() == QEvent::FocusOut) {
        // Qt hands the focus of a control that hides or is disabled to the
        // next one, as if by Tab.
        m_leftUnusable = !widget->isVisible() || !widget->isEnabled();
    } else if (event->type() == QEvent::FocusIn && (!m_scoped || (m_scope && m_scope->isAncestorOf(widget)))) {
        arrived(*widget, static_cast<QFocusEvent *>(event)->reason());
    }
    return false;
}

void ChosenFocus::arrived(QWidget &widget, Qt::FocusReason reason)
{
    // A popup (a combo box's list, a menu) hands the focus back to where it
    // came from.
    if (widget.window()->windowType() == Qt::Popup)
        return;
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
        m_chosen = m_leftUnusable ? nullptr : &widget;
        m_handedOn = m_leftUnusable ? &widget : nullptr;
        break;
    case Qt::MouseFocusReason:
    case Qt::ShortcutFocusReason:
        m_chosen = &widget;
        m_handedOn = nullptr;
        break;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
        // Focus coming back to the window or from a popup keeps the user's
        // choice, and a window's first focus was never chosen.
        break;
    default:
        m_chosen = nullptr;
        m_handedOn = nullptr;
        break;
    }
}

} // namespace vrell
