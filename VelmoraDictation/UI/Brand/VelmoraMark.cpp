#include "VelmoraMark.h"

#include "VelmoraBrand.h"
#include "VelmoraMenuBarIcon.h"

#include <QPainter>
#include <cmath>

namespace vrell {

VelmoraMark::VelmoraMark(qreal size, QWidget *parent)
    : QWidget(parent)
{
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

void VelmoraMark::paint(QPainter &painter, const QRectF &rect)
{
    VelmoraBrand::paintFrame(painter, rect, 8, VelmoraBrand::accent(), Qt::transparent, 0);
    const qreal inset = 0.18 * rect.width();
    const QRectF glyph = rect.adjusted(inset, inset, -inset, -inset);
    const QImage white = VelmoraMenuBarIcon::image(VelmoraMenuBarIcon::State::idle,
                                                   VelmoraMenuBarIcon::Appearance::dark,
                                                   glyph.width() / VelmoraMenuBarIcon::side * 2);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(glyph, white);
    painter.restore();
}

void VelmoraMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect());
}

} // namespace vrell
