/*
 * Draws the rounded plate: plate() turns the accessibility options into opacity and border
 * choices, paint() applies them to the palette's colours, and paintEvent() does so for the
 * widget's own area. paint() is static, so the same plate can be drawn without this widget.
 */
#include "IndicatorSurface.h"

#include "UI/Brand/VelmoraBrand.h"

#include <QPainter>

namespace vrell {

IndicatorSurface::Plate IndicatorSurface::plate(const DisplayAccessibilityOptions &options)
{
    // Any one of the three conditions makes the plate opaque, but only increased contrast raises
    // the border from 0.12 to 0.5.
    if (options.reduceTransparency || options.increaseContrast || !options.compositorRunning)
        return {true, true, 1, options.increaseContrast ? 0.5 : 0.12};
    return {false, false, 0.5, 1};
}

void IndicatorSurface::paint(QPainter &painter, const QRectF &rect, qreal cornerRadius,
                             const DisplayAccessibilityOptions &options, const QPalette &palette)
{
    const Plate plate = IndicatorSurface::plate(options);
    QColor fill = palette.color(QPalette::Window);
    if (!plate.opaque)
        fill.setAlphaF(0.88f); // a material without the blur nothing here can give
    QColor border = VelmoraBrand::border(palette);
    if (plate.labelBorder) {
        border = palette.color(QPalette::WindowText);
        border.setAlphaF(float(plate.borderOpacity));
    }
    VelmoraBrand::paintFrame(painter, rect, cornerRadius, fill, border, plate.borderWidth);
}

// The options are copied, so a later change to them needs a new surface.
IndicatorSurface::IndicatorSurface(qreal cornerRadius, const DisplayAccessibilityOptions &options, QWidget *parent)
    : QWidget(parent)
    , m_cornerRadius(cornerRadius)
    , m_options(options)
{
}

void IndicatorSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_cornerRadius, m_options, palette());
}

} // namespace vrell
