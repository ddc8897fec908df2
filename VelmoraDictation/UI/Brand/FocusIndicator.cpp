#include "FocusIndicator.h"

#include "FocusRing.h"

#include <QApplication>

namespace vrell {

FocusIndicator::FocusIndicator(QObject *parent)
    : QObject(parent)
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { follow(now); });
    follow(QApplication::focusWidget());
}

FocusIndicator::~FocusIndicator()
{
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
        if (parent->focusProxy() && deepestProxy(parent) == focused)
            target = parent;
    }
    return target;
}

void FocusIndicator::follow(QWidget *focused)
{
    if (m_ring)
        m_ring->retire();
    m_ring = nullptr;
    if (!focused)
        return;
    QWidget *target = ringTarget(focused);
    // A popup (a menu, a list of choices) marks its own current item.
    if (target->isWindow() || target->window()->windowType() == Qt::Popup)
        return;
    m_ring = new FocusRing(*target);
}

} // namespace vrell
