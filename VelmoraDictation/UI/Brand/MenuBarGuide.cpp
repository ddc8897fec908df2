/*
 * Lays out a card that explains how to reopen the window, with a hand-painted picture of a menu
 * bar above the text. The picture is drawn from fixed point offsets: the status icon, the
 * connector and the menu share one vertical axis, statusIconOffset from the right edge, so they
 * stay aligned at any width. paintEvent() draws the background, then the bar, the connector, the
 * menu and the caption, and closes with the border. The menu's height comes from font metrics, and
 * its painting repeats the same sums.
 */
#include "MenuBarGuide.h"

#include "BrandText.h"
#include "VelmoraMenuBarIcon.h"
#include "VelmoraVrellWordmark.h"
#include "WorkspaceCard.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vrell {
namespace {

constexpr qreal barHeight = 36;
constexpr qreal barPadding = 14;
constexpr qreal menuPadding = 6;
constexpr qreal menuSpacing = 6;
constexpr qreal entryPadding = 7;

QFont entryFont()
{
    return VelmoraBrand::systemFont(12, QFont::Medium);
}

QFont noteFont()
{
    return VelmoraBrand::systemFont(11, QFont::Normal);
}

// The terms follow the order in which paintMenu() stacks its rows: padding, wordmark, gap,
// highlighted entry, gap, note, padding. A change to a row there must be made here too, or the
// contents no longer fit the frame.
qreal menuHeight()
{
    return 2 * menuPadding + VelmoraVrellWordmark::lineHeight(11) + menuSpacing
        + (2 * entryPadding + QFontMetricsF(entryFont()).height()) + menuSpacing + QFontMetricsF(noteFont()).height();
}

void paintWifi(QPainter &painter, const QRectF &box, const QColor &colour)
{
    painter.save();
    painter.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap));
    // The arcs share this point as their centre. It sits 4 points below the middle of the box
    // because they all open upwards from it.
    const QPointF base(box.center().x(), box.center().y() + 4);
    // drawArc() counts in sixteenths of a degree, so each arc starts at 45 degrees and spans 90,
    // symmetrical about the vertical.
    for (const qreal radius : {3.5, 6.5, 9.5})
        painter.drawArc(QRectF(base.x() - radius, base.y() - radius, 2 * radius, 2 * radius), 45 * 16, 90 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(base, 1.2, 1.2);
    painter.restore();
}

void paintBattery(QPainter &painter, const QRectF &box, const QColor &colour)
{
    painter.save();
    // The body runs from 11 points left of the centre to 9 right of it. That leaves room for the
    // tip, which ends 11.5 points right of the centre, inside the 24-point box.
    const QRectF body(box.center().x() - 11, box.center().y() - 5, 20, 10);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(body, 2.5, 2.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // The charge is the body inset by 1.5 points on every side, 17 by 7, so a gap shows between it
    // and the outline.
    painter.drawRoundedRect(body.adjusted(1.5, 1.5, -1.5, -1.5), 1.5, 1.5);
    painter.drawRoundedRect(QRectF(body.right() + 1, body.center().y() - 2, 1.5, 4), 0.75, 0.75);
    painter.restore();
}

} // namespace

MenuBarIllustration::MenuBarIllustration(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(illustrationHeight);
    // This is 147 + 126 + 14 = 287 points, the width at which the menu still has 14 points free on
    // its left.
    setMinimumWidth(statusIconOffset + menuWidth / 2 + 14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The picture's words are painted, not held in labels, so assistive technology gets them from
    // this name.
    setAccessibleName(QStringLiteral(
        "The Velmora Vrell icon is in the top-right macOS menu bar, beside Wi-Fi, battery and the clock. "
        "Click it and choose Open Velmora Vrell to reopen this window."));
}

QRectF MenuBarIllustration::statusIconBox() const
{
    // The box is 34 by 26, centred on the shared axis and in the bar's height: its top is at (36 -
    // 26) / 2 = 5.
    return QRectF(width() - statusIconOffset - 17, (barHeight - 26) / 2, 34, 26);
}

QRectF MenuBarIllustration::connectorRect() const
{
    // The connector spans y 32 to 46 and so starts within the 36-point bar. It is 2 points wide,
    // hence the offset of 1 to centre it on the axis.
    return QRectF(width() - statusIconOffset - 1, 39 - 7, 2, 14);
}

QRectF MenuBarIllustration::menuRect() const
{
    const qreal menuTall = menuHeight();
    // The middle of the menu stays at y 94, so larger font metrics grow it equally up and down. In
    // a width of 400 it runs from x 127 to 379.
    return QRectF(width() - statusIconOffset - menuWidth / 2.0, 94 - menuTall / 2, menuWidth, menuTall);
}

void MenuBarIllustration::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect(), 8, 8);
    // The clip rounds the corners of everything painted below, including the full-width bar.
    painter.setClipPath(clip);
    painter.fillRect(rect(), VelmoraBrand::canvas(palette()));

    paintMenuBar(painter);

    QColor connector = VelmoraBrand::accent();
    connector.setAlphaF(0.5f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(connector);
    painter.drawRoundedRect(connectorRect(), 1, 1);

    paintMenu(painter);

    painter.setFont(VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
    painter.setPen(VelmoraBrand::secondary(palette()));
    // Drawing at a point places the baseline there; adding the ascent puts the top of the text at
    // y 146.
    painter.drawText(QPointF(14, 146 + QFontMetricsF(painter.font()).ascent()),
                     QStringLiteral("macOS menu bar · top right"));

    // The clip ends first so that it does not trim the border, which runs along the same rounded
    // edge.
    painter.setClipping(false);
    VelmoraBrand::paintFrame(painter, rect(), 8, Qt::transparent, VelmoraBrand::border(palette()));
}

void MenuBarIllustration::paintMenuBar(QPainter &painter) const
{
    const QColor text = VelmoraBrand::primary(palette());
    QColor material = VelmoraBrand::surface(palette());
    material.setAlphaF(0.85f);
    painter.fillRect(QRectF(0, 0, width(), barHeight), material);
    painter.fillRect(QRectF(0, barHeight - 1, width(), 1), VelmoraBrand::border(palette()));

    // Left: the system menu's place, then the frontmost application's name.
    const QFont appleFont = VelmoraBrand::systemFont(12, QFont::Medium);
    // The space for the system menu is left empty, with the font's height used as its width.
    const qreal finderX = barPadding + QFontMetricsF(appleFont).height() + 12;
    const QFont finderFont = VelmoraBrand::systemFont(11, QFont::DemiBold);
    const QFontMetricsF finderMetrics(finderFont);
    painter.setFont(finderFont);
    painter.setPen(text);
    // This is the baseline that centres the text in the bar. An ascent of 10 and a descent of 3
    // give 21.5, so the text spans 11.5 to 24.5 around the middle at 18.
    painter.drawText(QPointF(finderX, (barHeight + finderMetrics.ascent() - finderMetrics.descent()) / 2),
                     QStringLiteral("Finder"));

    // Right, from the edge inwards: clock, battery, Wi-Fi, then our icon.
    const qreal right = width() - barPadding;
    // In a width of 400 the clock spans 348 to 386, the battery 312 to 336 and Wi-Fi 282 to 300,
    // 12 points apart. The status icon's box ends at 270, another 12 points on. statusIconOffset
    // is the sum of these widths and gaps plus half the icon's box, so changing one of them means
    // changing it as well.
    const QRectF clockBox(right - 38, 0, 38, barHeight);
    const QRectF batteryBox(clockBox.left() - 12 - 24, 0, 24, barHeight);
    const QRectF wifiBox(batteryBox.left() - 12 - 18, 0, 18, barHeight);
    const QFont clockFont = VelmoraBrand::systemFont(11, QFont::Medium);
    painter.setFont(clockFont);
    painter.drawText(clockBox, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("9:41"));
    paintBattery(painter, batteryBox, text);
    paintWifi(painter, wifiBox, text);

    const QRectF box = statusIconBox();
    QColor fill = VelmoraBrand::accent();
    fill.setAlphaF(0.12f);
    QColor outline = VelmoraBrand::accent();
    outline.setAlphaF(0.65f);
    VelmoraBrand::paintFrame(painter, box, 6, fill, outline, 1.5);
    const qreal ratio = devicePixelRatioF();
    // The image is requested for the screen's pixel ratio and drawn into an 18-point square, which
    // keeps it sharp on dense displays.
    const QImage glyph = VelmoraMenuBarIcon::image(
        VelmoraMenuBarIcon::State::idle,
        VelmoraBrand::isDark(palette()) ? VelmoraMenuBarIcon::Appearance::dark : VelmoraMenuBarIcon::Appearance::light,
        ratio);
    painter.drawImage(QRectF(box.center().x() - 9, box.center().y() - 9, 18, 18), glyph);
}

void MenuBarIllustration::paintMenu(QPainter &painter) const
{
    const QRectF menu = menuRect();
    painter.save();
    painter.setPen(Qt::NoPen);
    // A soft shadow: black at 0.1, 8 points wide, 4 points down.
    for (int ring = 8; ring > 0; ring -= 2) {
        // Four stacked rectangles, reaching 4, 3, 2 and 1 points beyond the menu, make the shadow
        // fade outwards. Each has alpha int(6.375) = 6, so where all four overlap they add up to
        // nearly 24 of 255, close to 0.1.
        painter.setBrush(QColor(0, 0, 0, int(255 * 0.1 / 4)));
        painter.drawRoundedRect(menu.translated(0, 4).adjusted(-ring / 2.0, -ring / 2.0, ring / 2.0, ring / 2.0),
                                8 + ring / 2.0, 8 + ring / 2.0);
    }
    painter.restore();
    QColor material = VelmoraBrand::surface(palette());
    material.setAlphaF(0.95f);
    VelmoraBrand::paintFrame(painter, menu, 8, material, VelmoraBrand::border(palette()));

    const QRectF inner = menu.adjusted(menuPadding, menuPadding, -menuPadding, -menuPadding);
    // From here y is the top of the next row, moved on by each row's height and the gap after it.
    qreal y = inner.top();
    VelmoraVrellWordmark::paint(painter, QPointF(inner.left() + 8, y), 11, VelmoraBrand::secondary(palette()));
    y += VelmoraVrellWordmark::lineHeight(11) + menuSpacing;

    const QFontMetricsF entryMetrics(entryFont());
    const QRectF entry(inner.left(), y, inner.width(), 2 * entryPadding + entryMetrics.height());
    VelmoraBrand::paintFrame(painter, entry, 5, VelmoraBrand::accent(), Qt::transparent, 0);
    painter.setFont(entryFont());
    painter.setPen(Qt::white);
    // Label and shortcut share this rectangle, one aligned left and the other right.
    const QRectF entryText = entry.adjusted(8, 0, -8, 0);
    painter.drawText(entryText, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Open Velmora Vrell…"));
    painter.setPen(QColor(255, 255, 255, int(255 * 0.8)));
    painter.drawText(entryText, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("⌘,"));
    y = entry.bottom() + menuSpacing;

    painter.setFont(noteFont());
    painter.setPen(VelmoraBrand::secondary(palette()));
    const QFontMetricsF noteMetrics(noteFont());
    // The note has 252 - 12 - 16 = 224 points; in a font too wide for that it ends in an ellipsis
    // instead of running over the frame.
    const QRectF note(inner.left() + 8, y, inner.width() - 16, noteMetrics.height());
    painter.drawText(
        note, Qt::AlignLeft | Qt::AlignVCenter,
        noteMetrics.elidedText(QStringLiteral("Your dictation key keeps working."), Qt::ElideRight, note.width()));
}

MenuBarGuide::MenuBarGuide(std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new WorkspaceCard(std::nullopt, this);
    outer->addWidget(card);

    card->addContent(new MenuBarIllustration(card));

    auto *texts = new QWidget(card);
    auto *textLayout = new QVBoxLayout(texts);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(6);
    textLayout->addWidget(brandLabel(QStringLiteral("Close this window. Vrell stays in your menu bar."),
                                     VelmoraBrand::font(VelmoraBrand::TextStyle::headline), false, texts));
    textLayout->addWidget(brandLabel(QStringLiteral("Click the Velmora icon at the top right of your screen, then "
                                                    "choose Open Velmora Vrell… to reopen this window."),
                                     VelmoraBrand::font(VelmoraBrand::TextStyle::callout), true, texts));
    card->addContent(texts);

    // An empty function means there is nothing to close with, so no button is made and
    // closeButton() stays null.
    if (onClose) {
        m_closeButton = new QPushButton(QStringLiteral("Keep Vrell in menu bar"), card);
        m_closeButton->setAccessibleDescription(
            QStringLiteral("Closes this window. Velmora Vrell keeps running in the menu bar."));
        m_closeButton->setMinimumHeight(32);
        m_closeButton->setFont(VelmoraBrand::font(VelmoraBrand::TextStyle::body));
        // The brand's prominent button: a darker fill while pressed, and the
        // brand's focus ring around it rather than the style's frame inside.
        VelmoraBrand::makeProminent(*m_closeButton, VelmoraBrand::accent());
        // The function is moved into the connection, so onClose must not be used after this line.
        // With this guide as context, the connection ends when the guide is destroyed.
        connect(m_closeButton, &QPushButton::clicked, this, [onClose = std::move(onClose)] { onClose(); });
        card->contentLayout()->addWidget(m_closeButton, 0, Qt::AlignLeft);
    }
}

} // namespace vrell
