/*
 * Measures and draws the two-part product name. The parts differ only in letter spacing, so
 * width() and paint() both measure the first with trackedFont() and place the second after it. The
 * two must change together, or sizeHint() would no longer match what is drawn.
 */
#include "VelmoraVrellWordmark.h"

#include "VelmoraBrand.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace vrell {
namespace {

QFont trackedFont(qreal size)
{
    QFont font = VelmoraBrand::systemFont(size, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, VelmoraVrellWordmark::tracking(size));
    return font;
}

const QString brand = QStringLiteral("VELMORA");
// The leading space belongs to this part, so the gap between the words is not tracked.
const QString product = QStringLiteral(" Vrell");

} // namespace

VelmoraVrellWordmark::VelmoraVrellWordmark(qreal size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    setAccessibleName(QStringLiteral("Velmora Vrell"));
    setFixedHeight(int(std::round(lineHeight(size))));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

qreal VelmoraVrellWordmark::width(qreal size)
{
    return QFontMetricsF(trackedFont(size)).horizontalAdvance(brand)
        + QFontMetricsF(VelmoraBrand::systemFont(size, QFont::DemiBold)).horizontalAdvance(product);
}

void VelmoraVrellWordmark::paint(QPainter &painter, QPointF origin, qreal size, const QColor &colour)
{
    const QFont tracked = trackedFont(size);
    const QFont plain = VelmoraBrand::systemFont(size, QFont::DemiBold);
    const QFontMetricsF metrics(plain);
    // Centres ascent plus descent in the line. At size 16 the line is 22 tall; with an ascent of
    // 15 and a descent of 4 the baseline lies 16.5 down, leaving 1.5 above and below.
    const qreal baseline = origin.y() + (lineHeight(size) + metrics.ascent() - metrics.descent()) / 2;
    painter.save();
    painter.setPen(colour);
    painter.setFont(tracked);
    painter.drawText(QPointF(origin.x(), baseline), brand);
    painter.setFont(plain);
    painter.drawText(QPointF(origin.x() + QFontMetricsF(tracked).horizontalAdvance(brand), baseline), product);
    painter.restore();
}

QSize VelmoraVrellWordmark::sizeHint() const
{
    // Width rounds up so the last letter keeps its room; height rounds as in the constructor.
    return QSize(int(std::ceil(width(m_size))), int(std::round(lineHeight(m_size))));
}

void VelmoraVrellWordmark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter, QPointF(0, 0), m_size, palette().color(foregroundRole()));
}

} // namespace vrell
