/*
 * Draws a ring around one widget from a transparent sibling layer that follows it. The constructor
 * picks the clipping area as parent and watches the target and every widget up to that area; their
 * events lead to place(), which recomputes geometry and visibility. After retire() nothing is
 * watched and the ring awaits deletion.
 */
#include "FocusRing.h"

#include "VelmoraBrand.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>

namespace vrell {

FocusRing::FocusRing(QWidget &target)
    : QWidget(clipArea(target))
    , m_target(&target)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // The target and each parent up to the clipping area move the ring.
    for (QWidget *widget = &target; widget && widget != parentWidget(); widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        m_watched.append(widget);
    }
    // The area is watched as well because its size limits the ring's geometry.
    parentWidget()->installEventFilter(this);
    m_watched.append(parentWidget());
    place();
}

void FocusRing::retire()
{
    for (const QPointer<QWidget> &watched : std::as_const(m_watched)) {
        if (watched)
            watched->removeEventFilter(this);
    }
    m_watched.clear();
    // With no target, target() returns null and any later place() just hides the ring.
    m_target = nullptr;
    hide();
    deleteLater();
}

QWidget *FocusRing::clipArea(const QWidget &target)
{
    // The search starts at the parent, so a widget without one has no area. The constructor needs
    // an area; FocusIndicator rules out windows before making a ring.
    QWidget *area = target.parentWidget();
    while (area && !area->isWindow()) {
        const auto *scrollArea = qobject_cast<const QAbstractScrollArea *>(area->parentWidget());
        if (scrollArea && scrollArea->viewport() == area)
            break;
        area = area->parentWidget();
    }
    return area;
}

QColor FocusRing::colour(const QPalette &background)
{
    return VelmoraBrand::isDark(background) ? QColor::fromRgb(0xEE, 0xE8, 0xFF) : VelmoraBrand::accent().darker(170);
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
        // The area's own changes of place move nothing inside it.
        if (watched != parentWidget() || event->type() == QEvent::Resize)
            place();
        break;
    case QEvent::ParentChange:
        // Somewhere else the ring would be clipped by the wrong area.
        hide();
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::place()
{
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    // A target at (20, 10) of 100 by 30 gets a ring at (16, 6) of 108 by 38. At (0, 0) the area
    // cuts the ring to 104 by 34, starting at (0, 0).
    const QRect around(m_target->mapTo(parentWidget(), QPoint(0, 0)), m_target->size());
    const QRect placed = around.adjusted(-reach, -reach, reach, reach) & parentWidget()->rect();
    setGeometry(placed);
    // Raising again after each change keeps the ring above siblings that were raised. The ring
    // does not watch itself, so this does not loop.
    raise();
    setVisible(!placed.isEmpty());
    update();
}

void FocusRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on its path, so moving in by half the line width, 1 point, keeps the
    // whole stroke inside the widget.
    const qreal inset = lineWidth / 2.0;
    painter.setPen(QPen(colour(palette()), lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
}

} // namespace vrell
