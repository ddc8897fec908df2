/*
 * Holds alternative child widgets and displays one at a time. fitting() makes the choice both for
 * the widget on display and for the height reported to a parent layout. Arrangements should be
 * added from widest to narrowest, because the size hints take the first as the preferred size and
 * the last as the smallest.
 */
#include "FirstFittingStack.h"

#include <QResizeEvent>

namespace vrell {

// The arrangements are placed by hand, not by a layout: a layout would make
// the widest arrangement's minimum width the stack's own, and the narrow
// arrangements could then never be chosen.
FirstFittingStack::FirstFittingStack(QWidget *parent)
    : QWidget(parent)
{
}

void FirstFittingStack::addArrangement(QWidget *arrangement)
{
    arrangement->setParent(this);
    m_arrangements.append(arrangement);
    choose();
}

QWidget *FirstFittingStack::current() const
{
    return m_current;
}

int FirstFittingStack::currentIndex() const
{
    return int(m_arrangements.indexOf(m_current));
}

QWidget *FirstFittingStack::fitting(int width) const
{
    // With preferred widths of 400 and 250, a width of 300 takes the second; 200 fits neither and
    // falls to the last.
    for (QWidget *arrangement : m_arrangements) {
        if (arrangement->sizeHint().width() <= width)
            return arrangement;
    }
    return m_arrangements.isEmpty() ? nullptr : m_arrangements.last();
}

QSize FirstFittingStack::sizeHint() const
{
    return m_arrangements.isEmpty() ? QSize() : m_arrangements.first()->sizeHint();
}

QSize FirstFittingStack::minimumSizeHint() const
{
    if (m_arrangements.isEmpty())
        return {};
    QWidget *narrowest = m_arrangements.last();
    return {narrowest->minimumSizeHint().width(), narrowest->sizeHint().height()};
}

int FirstFittingStack::heightForWidth(int width) const
{
    // Chosen for the width asked about, not the present one, so the height matches what a resize
    // to it would show.
    QWidget *arrangement = fitting(width);
    if (!arrangement)
        return 0;
    return arrangement->hasHeightForWidth() ? arrangement->heightForWidth(width) : arrangement->sizeHint().height();
}

void FirstFittingStack::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    choose();
}

void FirstFittingStack::choose()
{
    QWidget *arrangement = fitting(width());
    const bool changed = arrangement != m_current;
    m_current = arrangement;
    for (QWidget *each : m_arrangements) {
        if (each == arrangement)
            each->setGeometry(rect());
        each->setVisible(each == arrangement);
    }
    if (changed)
        updateGeometry();
}

} // namespace vrell
