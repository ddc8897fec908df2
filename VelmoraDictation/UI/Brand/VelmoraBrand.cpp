#include "VelmoraBrand.h"

#include <QApplication>

namespace vrell::VelmoraBrand {

QColor accent()
{
    return QColor::fromRgb(0x69, 0x3D, 0xEF);
}

QPalette withBrandHighlight(QPalette palette)
{
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, accent());
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    return palette;
}

QColor surface(const QPalette &palette)
{
    return palette.color(QPalette::Base);
}

QColor canvas(const QPalette &palette)
{
    return palette.color(QPalette::Window);
}

QColor border(const QPalette &palette)
{
    QColor separator = palette.color(QPalette::Mid);
    separator.setAlphaF(0.55f);
    return separator;
}

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

namespace {
QColor textAt(const QPalette &palette, float opacity)
{
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(opacity);
    return colour;
}
} // namespace

QColor primary(const QPalette &palette)
{
    return textAt(palette, 0.85f);
}

QColor secondary(const QPalette &palette)
{
    return textAt(palette, 0.5f);
}

QColor quaternary(const QPalette &palette)
{
    return textAt(palette, 0.1f);
}

QFont systemFont(qreal pointSize, QFont::Weight weight)
{
    // Design sizes are device-independent pixels; as Qt points on a 96-dpi
    // screen every text would come out a third larger than designed.
    QFont font = QApplication::font();
    font.setPixelSize(qRound(pointSize));
    font.setWeight(weight);
    return font;
}

QFont font(TextStyle style)
{
    switch (style) {
    case TextStyle::title2:
        return systemFont(17, QFont::DemiBold);
    case TextStyle::headline:
        return systemFont(13, QFont::DemiBold);
    case TextStyle::body:
        return systemFont(13, QFont::Normal);
    case TextStyle::callout:
        return systemFont(12, QFont::Normal);
    case TextStyle::caption2:
        return systemFont(10, QFont::Normal);
    }
    return QApplication::font();
}

} // namespace vrell::VelmoraBrand

#include <QPainter>

namespace vrell::VelmoraBrand {

void paintFrame(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill, const QColor &stroke,
                qreal lineWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    if (stroke.alpha() > 0 && lineWidth > 0) {
        const qreal inset = lineWidth / 2;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(stroke, lineWidth));
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    }
    painter.restore();
}

} // namespace vrell::VelmoraBrand

#include <QPushButton>

namespace vrell::VelmoraBrand {

void makeProminent(QPushButton &button, const QColor &fill)
{
    const QColor paleFill = fill.lighter(170);
    const QColor paleLabel = fill.darker(300);
    // Widgets under a style sheet take no colour from their parent: the
    // rules name the button's children too.
    button.setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 6px;"
                                        " padding: 4px 12px; }"
                                        "QPushButton, QPushButton * { color: white; }"
                                        "QPushButton:pressed { background: %2; }"
                                        "QPushButton:disabled { background: %3; }"
                                        "QPushButton:disabled, QPushButton *:disabled { color: %4; }")
                             .arg(fill.name(), fill.darker(120).name(), paleFill.name(), paleLabel.name()));
}

} // namespace vrell::VelmoraBrand
