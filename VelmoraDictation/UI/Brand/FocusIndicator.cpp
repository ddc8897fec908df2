/*
 * Keeps at most one current focus ring, on the control that has keyboard focus. The event filter
 * records whether keyboard or mouse leads, and follow() turns that state and the focused widget
 * into a ring target. Focus changes reach follow() both by signal and by event, which is harmless
 * because an unchanged target keeps its ring.
 */
#include "FocusIndicator.h"

#include "FocusRing.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>

namespace vrell {

FocusIndicator::FocusIndicator(QObject *parent)
    : QObject(parent)
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { follow(now); });
    qApp->installEventFilter(this);
}

FocusIndicator::~FocusIndicator()
{
    qApp->removeEventFilter(this);
    // The ring is a child of the area around its control and may already be gone with it; the
    // QPointer is then null and the delete does nothing.
    delete m_ring;
}

QWidget *FocusIndicator::ringTarget(QWidget *focused)
{
    const auto deepestProxy = [](QWidget *widget) {
        while (widget->focusProxy())
            widget = widget->focusProxy();
        return widget;
    };
    QWidget *target = focused;
    for (QWidget *parent = focused->parentWidget(); parent && !parent->isWindow(); parent = parent->parentWidget()) {
        // The walk goes on after a match, so the outermost parent wins: if a box and the panel
        // around it both end in the same field, the panel is ringed.
        if (parent->focusProxy() && deepestProxy(parent) == focused)
            target = parent;
    }
    return target;
}

bool FocusIndicator::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            m_keyboardLeads = true;
            break;
        case Qt::MouseFocusReason:
            m_keyboardLeads = false;
            break;
        default:
            // A window or popup handing focus back leaves the lead as it was.
            break;
        }
        follow(QApplication::focusWidget());
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The control that already has focus gets its ring at once, even if this Tab then moves
        // focus nowhere.
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !m_keyboardLeads) {
            m_keyboardLeads = true;
            follow(QApplication::focusWidget());
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (m_keyboardLeads) {
            m_keyboardLeads = false;
            follow(nullptr);
        }
        break;
    default:
        break;
    }
    // The filter only observes; every event still reaches its receiver.
    return false;
}

void FocusIndicator::follow(QWidget *focused)
{
    // A page holding focus for its controls (one that takes none itself) is
    // no control to ring.
    const bool control = focused && focused->focusPolicy() != Qt::NoFocus;
    QWidget *target = control && m_keyboardLeads ? ringTarget(focused) : nullptr;
    // A popup (a menu, a list of choices) marks its own current item.
    if (target && (target->isWindow() || target->window()->windowType() == Qt::Popup))
        target = nullptr;
    if (m_ring && m_ring->target() == target)
        return;
    // A ring is never moved to another control: the old one retires and a new one is made in the
    // area that clips the new target.
    if (m_ring)
        m_ring->retire();
    m_ring = target ? new FocusRing(*target) : nullptr;
}

} // namespace vrell
