/*
 * Filters the events of the whole application to change how Tab and the arrow keys act on
 * exclusive buttons. A focus arriving by Tab goes through focusChecked(), which may hand it to the
 * checked button; an arrow key goes through choose(), which clicks a neighbour. Both rely on
 * members() to find the group, and an empty result leaves the event to Qt.
 */
#include "ExclusiveGroupFocus.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>

namespace vrell {

namespace {

bool canTakeFocus(const QAbstractButton &button)
{
    return button.isEnabled() && button.isVisible() && button.focusPolicy() != Qt::NoFocus;
}

} // namespace

ExclusiveGroupFocus::ExclusiveGroupFocus(QObject *parent)
    : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

ExclusiveGroupFocus::~ExclusiveGroupFocus()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

QList<QAbstractButton *> ExclusiveGroupFocus::members(const QAbstractButton &button)
{
    if (!button.isCheckable())
        return {};
    // An explicit group decides alone: if it is not exclusive the result is empty, even when the
    // button is also auto-exclusive.
    if (const QButtonGroup *group = button.group())
        return group->exclusive() ? group->buttons() : QList<QAbstractButton *>{};
    if (!button.autoExclusive() || !button.parentWidget())
        return {};
    QList<QAbstractButton *> siblings;
    for (QAbstractButton *sibling :
         button.parentWidget()->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly)) {
        // Siblings in an explicit group are left out, since Qt does not count them among the
        // auto-exclusive ones.
        if (sibling->autoExclusive() && sibling->isCheckable() && !sibling->group())
            siblings.append(sibling);
    }
    return siblings;
}

bool ExclusiveGroupFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::FocusIn && event->type() != QEvent::KeyPress)
        return false;
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (!button)
        return false;
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            return focusChecked(*button, reason);
        return false;
    }
    const auto *key = static_cast<QKeyEvent *>(event);
    // Arrow keys carry the keypad modifier on macOS, so it is ignored; with any other modifier the
    // key keeps its usual meaning.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        return choose(*button, -1);
    case Qt::Key_Right:
    case Qt::Key_Down:
        return choose(*button, 1);
    default:
        return false;
    }
}

bool ExclusiveGroupFocus::focusChecked(QAbstractButton &button, Qt::FocusReason reason)
{
    // This also ends the nested call: setFocus() below sends another FocusIn through this filter,
    // this time for a checked button.
    if (button.isChecked())
        return false;
    for (QAbstractButton *member : members(button)) {
        if (member->isChecked() && canTakeFocus(*member)) {
            // Qt then keeps the other buttons out of the Tab order.
            member->setFocus(reason);
            return true;
        }
    }
    return false;
}

bool ExclusiveGroupFocus::choose(QAbstractButton &button, int step)
{
    const QList<QAbstractButton *> group = members(button);
    const qsizetype at = group.indexOf(&button);
    if (at < 0)
        return false;
    // With three buttons and the middle one disabled, Right on index 0 skips 1 and clicks 2. Right
    // on index 2 finds nothing, as there is no wrapping.
    for (qsizetype index = at + step; index >= 0 && index < group.size(); index += step) {
        QAbstractButton *next = group.at(index);
        if (!canTakeFocus(*next))
            continue;
        // The click comes before the focus. Otherwise the FocusIn with a Tab reason would find
        // this button unchecked, and focusChecked() would send focus back to the old choice.
        next->click();
        next->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        return true;
    }
    // At either end the arrow stays with the group.
    return true;
}

} // namespace vrell
