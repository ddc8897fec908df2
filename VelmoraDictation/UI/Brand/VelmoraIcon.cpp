/*
 * Paints one glyph in a square widget, choosing its colour again at each paint so that it follows
 * the palette unless a tint is set.
 */
#include "VelmoraIcon.h"

#include "PhosphorImages.h"
#include "VelmoraBrand.h"

#include <QPainter>
#include <cmath>

namespace vrell {

VelmoraIcon::VelmoraIcon(PhosphorGlyph glyph, PhosphorWeight weight, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_glyph(glyph)
    , m_weight(weight)
{
    // Rounded up so that a fractional size still fits: 16.5 gives a side of 17.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAccessibleName(QString());
}

void VelmoraIcon::setTint(const QColor &tint)
{
    m_tint = tint;
    // colour() checks this flag before the tint, so leaving it set would hide the new tint.
    m_secondary = false;
    update();
}

void VelmoraIcon::setSecondaryStyle()
{
    m_tint.reset();
    m_secondary = true;
    update();
}

QColor VelmoraIcon::colour() const
{
    if (m_secondary)
        return VelmoraBrand::secondary(palette());
    return m_tint.value_or(palette().color(foregroundRole()));
}

void VelmoraIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    PhosphorImages::paint(painter, rect(), m_glyph, m_weight, colour());
}

} // namespace vrell
