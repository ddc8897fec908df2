/*
 * Renders the tray icon for each state and panel shade. For light and dark panels, image() draws
 * the black template and then recolours it through its alpha. For anyPanel it hands over to
 * VelmoraMark::paint(), which calls image() back for a white glyph, so the two files depend on
 * each other. icon() bundles the results for normal and double density.
 */
#include "VelmoraMenuBarIcon.h"

#include "VelmoraEmblem.h"
#include "VelmoraMark.h"

#include <QPainter>

namespace vrell::VelmoraMenuBarIcon {
namespace {

// The badge corner in image coordinates (y down): the lower-right 5 × 5
// points, 0.5 point in from the edges, and its halo grown by 1 point.
constexpr QRectF badge{11.5, 12.5, 5, 5};
// One point wider than the badge on each side: 11.5 - 1 = 10.5, and 5 + 2 = 7.
constexpr QRectF halo{10.5, 11.5, 7, 7};

} // namespace

QString accessibilityDescription(State state)
{
    // Without a default case, a compiler that checks enum switches can point out a state added
    // later.
    switch (state) {
    case State::idle:
        return QStringLiteral("Velmora Vrell");
    case State::recording:
        return QStringLiteral("Velmora Vrell, recording dictation");
    case State::transcribing:
        return QStringLiteral("Velmora Vrell, transcribing");
    case State::meeting:
        return QStringLiteral("Velmora Vrell, taking meeting notes");
    }
    return {};
}

void paintTemplate(QPainter &painter, State state)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // One path: facets filled one by one leave an antialiased seam where
    // they meet.
    QPainterPath glyph;
    glyph.setFillRule(Qt::WindingFill);
    for (int facet = 0; facet < 4; ++facet)
        glyph.addPath(VelmoraEmblem::facetPath(facet, QRectF(0, 0, side, side)));
    painter.drawPath(glyph);

    if (state != State::idle) {
        painter.save();
        // Erases the glyph under the halo whatever its colour, so the target needs an alpha
        // channel. The inner save and restore bring back normal drawing for the badge.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.drawEllipse(halo);
        painter.restore();
        switch (state) {
        case State::recording:
            painter.drawEllipse(badge);
            break;
        case State::meeting:
            painter.drawRect(badge.adjusted(0.25, 0.25, -0.25, -0.25));
            break;
        case State::transcribing:
            painter.setBrush(Qt::NoBrush);
            // The pen straddles the ellipse's edge, making the ring 5 + 1.25 = 6.25 points across,
            // which still leaves a gap inside the 7-point halo.
            painter.setPen(QPen(Qt::black, 1.25));
            painter.drawEllipse(badge);
            break;
        case State::idle:
            break;
        }
    }
    painter.restore();
}

QImage image(State state, Appearance appearance, qreal devicePixelRatio)
{
    const int pixels = qRound(side * devicePixelRatio);
    QImage result(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that drawing stays in 18 × 18 points at any density; a
    // ratio of 2 gives 36 × 36 pixels.
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    if (appearance == Appearance::anyPanel) {
        painter.setRenderHint(QPainter::Antialiasing);
        VelmoraMark::paint(painter, QRectF(0, 0, side, side), state);
        return result;
    }
    paintTemplate(painter, state);
    // Replaces the colour but keeps the template's alpha, so the halo and the background stay
    // clear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, side, side), appearance == Appearance::light ? Qt::black : Qt::white);
    return result;
}

QIcon icon(State state, Appearance appearance)
{
    QIcon result;
    for (const qreal ratio : {1.0, 2.0})
        result.addPixmap(QPixmap::fromImage(image(state, appearance, ratio)));
    return result;
}

} // namespace vrell::VelmoraMenuBarIcon
