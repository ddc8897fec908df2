/*
 * Paints the white glyph on its violet square, for the widget and for the application icon alike.
 * Both paintEvent() and image() go through paint(), and icon() collects one image() for each
 * listed size. The glyph itself is rendered by VelmoraMenuBarIcon, which in turn calls paint() for
 * its filled form.
 */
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

void VelmoraMark::paint(QPainter &painter, const QRectF &rect, VelmoraMenuBarIcon::State state)
{
    VelmoraBrand::paintFrame(painter, rect, 8, VelmoraBrand::accent(), Qt::transparent, 0);
    const qreal inset = 0.18 * rect.width();
    const QRectF glyph = rect.adjusted(inset, inset, -inset, -inset);
    // This must not ask for anyPanel, whose rendering calls paint() again and would never end. The
    // ratio gives two pixels per unit of glyph width: a 28-unit mark has a glyph 17.92 wide,
    // rendered at 36 pixels and smoothly scaled down.
    const QImage white = VelmoraMenuBarIcon::image(state, VelmoraMenuBarIcon::Appearance::dark,
                                                   glyph.width() / VelmoraMenuBarIcon::side * 2);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(glyph, white);
    painter.restore();
}

const QList<int> &VelmoraMark::iconSizes()
{
    static const QList<int> sizes{16, 22, 24, 32, 48, 64, 128, 256, 512};
    return sizes;
}

QImage VelmoraMark::image(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the corners outside the rounded square are left
    // unpainted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(0, 0, side, side));
    return image;
}

QIcon VelmoraMark::icon()
{
    QIcon icon;
    for (const int side : iconSizes())
        icon.addPixmap(QPixmap::fromImage(image(side)));
    return icon;
}

void VelmoraMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect());
}

} // namespace vrell
