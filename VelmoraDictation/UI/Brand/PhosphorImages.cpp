/*
 * Loads each glyph in each weight from a folder of SVG files and draws it in a colour chosen at
 * the time of painting. The constructor parses the files into renderers kept under their image
 * keys, and contains() and paint() look them up by the same key. The free functions do this on the
 * one shared set.
 */
#include "PhosphorImages.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <memory>

namespace vrell {

PhosphorImageSet::PhosphorImageSet(const QString &folder)
{
    for (const auto glyph : Phosphor::allGlyphs()) {
        for (const auto weight : Phosphor::allWeights()) {
            const QString key = Phosphor::imageKey(glyph, weight);
            QFile file(folder + QLatin1Char('/') + key + QStringLiteral(".svg"));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // The files paint in "currentColor"; only their shape is used.
            QByteArray svg = file.readAll();
            // Opaque black gives the shape full alpha, which is all that paint() keeps of it.
            svg.replace("currentColor", "#000000");
            auto renderer = std::make_shared<QSvgRenderer>(svg);
            if (renderer->isValid())
                m_images.insert(key, std::move(renderer));
        }
    }
}

const PhosphorImageSet &PhosphorImageSet::shipped()
{
    static const PhosphorImageSet set(QStringLiteral(":/Phosphor"));
    return set;
}

bool PhosphorImageSet::contains(PhosphorGlyph glyph, PhosphorWeight weight) const
{
    return m_images.contains(Phosphor::imageKey(glyph, weight));
}

void PhosphorImageSet::paint(QPainter &painter, const QRectF &rect, PhosphorGlyph glyph, PhosphorWeight weight,
                             const QColor &colour) const
{
    const auto renderer = m_images.value(Phosphor::imageKey(glyph, weight));
    // A key without an image yields a null renderer here, so a missing glyph ends the call.
    if (!renderer || rect.isEmpty())
        return;
    // The glyph is fitted by its view box and centred: a square one in a 20 by 16 rect becomes 16
    // by 16, with 2 left free on either side.
    QSizeF fitted = renderer->viewBoxF().size();
    fitted.scale(rect.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), fitted);
    target.moveCenter(rect.center());

    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The mask has device pixels, so the glyph stays sharp: 16 by 16 at a ratio of 2 makes 32 by
    // 32. At least one pixel is kept, as an image of size zero could not be painted on.
    QImage mask((target.size() * scale).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(scale);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        renderer->render(&maskPainter, QRectF(QPointF(), target.size()));
        // SourceIn replaces the colour and keeps the alpha already there, so the fill lands on the
        // shape alone. On the caller's painter it would also recolour what was drawn before, hence
        // the separate image.
        maskPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        maskPainter.fillRect(QRectF(QPointF(), target.size()), colour);
    }
    painter.drawImage(target.topLeft(), mask);
}

bool PhosphorImages::contains(PhosphorGlyph glyph, PhosphorWeight weight)
{
    return PhosphorImageSet::shipped().contains(glyph, weight);
}

void PhosphorImages::paint(QPainter &painter, const QRectF &rect, PhosphorGlyph glyph, PhosphorWeight weight,
                           const QColor &colour)
{
    PhosphorImageSet::shipped().paint(painter, rect, glyph, weight, colour);
}

} // namespace vrell
