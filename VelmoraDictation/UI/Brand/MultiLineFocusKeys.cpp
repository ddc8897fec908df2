/*
 * Turns Ctrl+Tab and Ctrl+Shift+Tab in a multi-line text field into focus moves. A filter on the
 * whole application catches the key before the field does and sends its window a plain Tab or
 * Backtab instead.
 */
#include "MultiLineFocusKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace vrell {

MultiLineFocusKeys::MultiLineFocusKeys(QObject *parent)
    : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

MultiLineFocusKeys::~MultiLineFocusKeys()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool MultiLineFocusKeys::isMultiLineField(const QObject *object)
{
    return qobject_cast<const QPlainTextEdit *>(object) || qobject_cast<const QTextEdit *>(object);
}

bool MultiLineFocusKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !isMultiLineField(watched))
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool forward = key->key() == Qt::Key_Tab && modifiers == Qt::ControlModifier;
    // Shift+Tab can arrive as Backtab or as Tab with Shift held, so both forms are accepted.
    const bool backward = (key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Tab)
        && modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    if (!forward && !backward)
        return false;
    // The window moves focus on a plain Tab as it would from any other
    // control, with every rule Qt has for the next one.
    QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                  forward ? Qt::NoModifier : Qt::ShiftModifier);
    // The new event passes through this filter too, but without Ctrl it matches neither case and
    // goes on.
    QCoreApplication::sendEvent(static_cast<QWidget *>(watched)->window(), &tab);
    // Consuming the original key keeps the field from handling it as well.
    return true;
}

} // namespace vrell
