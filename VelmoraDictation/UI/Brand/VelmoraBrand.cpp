#include "VelmoraBrand.h"

#include <QApplication>
#include <QWidget>

namespace vrell::VelmoraBrand {

QColor accent()
{
    return QColor::fromRgb(0x69, 0x3D, 0xEF);
}

QColor destructive()
{
    return QColor::fromRgb(0xFF, 0x3B, 0x30);
}

QColor tint(const QPalette &palette)
{
    return isDark(palette) ? QColor::fromRgbF(0.76f, 0.66f, 1.0f, 1.0f) : accent();
}

QPalette withBrandColours(QPalette palette)
{
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, accent());
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    const QColor link = tint(palette);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Link, link);
        palette.setColor(group, QPalette::LinkVisited, link);
    }
    return palette;
}

QPalette darkPalette()
{
    // The desktop's usual dark greys: windows a step lighter than the
    // controls and cards on them, separators a step lighter again.
    const QColor text = QColor::fromRgb(0xE6, 0xE6, 0xE6);
    QPalette palette(QColor::fromRgb(0x3A, 0x3A, 0x3C), QColor::fromRgb(0x2A, 0x2A, 0x2C));
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor ink = disabled ? QColor::fromRgb(0x80, 0x80, 0x82) : text;
        palette.setColor(group, QPalette::Window, QColor::fromRgb(0x2A, 0x2A, 0x2C));
        palette.setColor(group, QPalette::WindowText, ink);
        palette.setColor(group, QPalette::Base, QColor::fromRgb(0x1E, 0x1E, 0x20));
        palette.setColor(group, QPalette::AlternateBase, QColor::fromRgb(0x26, 0x26, 0x28));
        palette.setColor(group, QPalette::Text, ink);
        palette.setColor(group, QPalette::Button, QColor::fromRgb(0x3A, 0x3A, 0x3C));
        palette.setColor(group, QPalette::ButtonText, ink);
        palette.setColor(group, QPalette::BrightText, Qt::white);
        palette.setColor(group, QPalette::Light, QColor::fromRgb(0x4C, 0x4C, 0x4F));
        palette.setColor(group, QPalette::Midlight, QColor::fromRgb(0x42, 0x42, 0x45));
        palette.setColor(group, QPalette::Mid, QColor::fromRgb(0x5E, 0x5E, 0x62));
        palette.setColor(group, QPalette::Dark, QColor::fromRgb(0x1A, 0x1A, 0x1C));
        palette.setColor(group, QPalette::Shadow, Qt::black);
        palette.setColor(group, QPalette::ToolTipBase, QColor::fromRgb(0x3A, 0x3A, 0x3C));
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::PlaceholderText, QColor::fromRgb(0x8C, 0x8C, 0x90));
    }
    return withBrandColours(palette);
}

void setApplicationPalette(const QPalette &palette)
{
    QApplication::setPalette(palette);
    for (QWidget *widget : QApplication::allWidgets()) {
        if (widget->testAttribute(Qt::WA_StyleSheet)) {
            QEvent change(QEvent::ApplicationPaletteChange);
            QCoreApplication::sendEvent(widget, &change);
        }
    }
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

namespace {

QString cssColour(const QColor &colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF());
}

QString prominentStyleSheet(const QColor &fill, bool dark)
{
    // Disabled, the button recedes behind the enabled controls around it: a
    // pale fill under a dark label on light cards; on dark ones the fill
    // shows faintly through, under a dimmed light label.
    QColor disabledFill = fill.lighter(170);
    QColor disabledLabel = fill.darker(300);
    if (dark) {
        disabledFill = fill;
        disabledFill.setAlphaF(0.3f);
        disabledLabel = fill.lighter(170);
        disabledLabel.setAlphaF(0.55f);
    }
    // Widgets under a style sheet take no colour from their parent: the
    // rules name the button's children too. The brand's focus ring shows
    // focus, not the style's dotted frame inside the label.
    return QStringLiteral("QPushButton { background: %1; border: none; border-radius: 6px;"
                          " padding: 4px 12px; outline: none; }"
                          "QPushButton, QPushButton * { color: white; }"
                          "QPushButton:pressed { background: %2; }"
                          "QPushButton:disabled { background: %3; }"
                          "QPushButton:disabled, QPushButton *:disabled { color: %4; }")
        .arg(fill.name(), fill.darker(120).name(), cssColour(disabledFill), cssColour(disabledLabel));
}

// The palette `widget` is drawn on: one a parent was given, else the
// application's. (A parent's copy of the application's may not have
// followed a change yet when the widget hears of it.)
QPalette surroundings(const QWidget &widget)
{
    for (const QWidget *parent = widget.parentWidget(); parent; parent = parent->parentWidget()) {
        if (parent->testAttribute(Qt::WA_SetPalette))
            return parent->palette();
    }
    return QApplication::palette(&widget);
}

} // namespace

void makeProminent(QPushButton &button, const QColor &fill)
{
    followPalette(button, [&button, fill] {
        const QString sheet = prominentStyleSheet(fill, isDark(surroundings(button)));
        if (button.styleSheet() != sheet)
            button.setStyleSheet(sheet);
    });
}

} // namespace vrell::VelmoraBrand

#include "PaletteFollower.h"

#include <QFrame>

namespace vrell::VelmoraBrand {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    deriveRole(*line, QPalette::WindowText, &border);
    return line;
}

void makeSecondary(QWidget &widget)
{
    deriveRole(widget, QPalette::WindowText, &secondary);
    deriveRole(widget, QPalette::Text, &secondary);
}

void makeLink(QAbstractButton &button)
{
    deriveRole(button, QPalette::ButtonText, &tint);
}

} // namespace vrell::VelmoraBrand
