#pragma once

#include "PhosphorGlyph.h"

#include <QColor>
#include <QHash>
#include <QRectF>
#include <memory>

class QPainter;
class QSvgRenderer;

namespace vrell {

// The glyph images of one folder, "<glyph>-<weight>.svg" each, all loaded at
// once. Images that are missing or do not load are simply absent.
class PhosphorImageSet {
public:
    explicit PhosphorImageSet(const QString &folder);

    // The set compiled into the application, loaded on first use.
    static const PhosphorImageSet &shipped();

    bool contains(PhosphorGlyph glyph, PhosphorWeight weight) const;
    // Draws the glyph as a template: only its shape counts, filled with
    // `colour`, scaled to fit `rect` with its aspect ratio kept. A missing
    // image draws nothing.
    void paint(QPainter &painter, const QRectF &rect, PhosphorGlyph glyph, PhosphorWeight weight,
               const QColor &colour) const;

private:
    QHash<QString, std::shared_ptr<QSvgRenderer>> m_images;
};

namespace PhosphorImages {

bool contains(PhosphorGlyph glyph, PhosphorWeight weight);
void paint(QPainter &painter, const QRectF &rect, PhosphorGlyph glyph, PhosphorWeight weight, const QColor &colour);

} // namespace PhosphorImages
} // namespace vrell
