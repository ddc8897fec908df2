/*
 * Measures and paints the parts that custom-drawn buttons have in common. labelledSize() and
 * paintLabel() must agree on the gap of 4 between icon and label, or the content would no longer
 * fit the size asked for.
 */
#include "ButtonPainting.h"

#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>

namespace vrell::ButtonPainting {

void paintFocus(QPushButton &button, QPainter &painter)
{
    if (!button.hasFocus())
        return;
    QStyleOptionFocusRect focus;
    focus.initFrom(&button);
    focus.rect = button.rect();
    focus.backgroundColor = button.palette().color(QPalette::Window);
    button.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, &button);
}

QSize labelledSize(const QPushButton &button, int padding, int height)
{
    const QFontMetrics metrics(button.font());
    int width = metrics.horizontalAdvance(button.text()) + 2 * padding;
    if (!button.icon().isNull())
        width += button.iconSize().width() + 4;
    // The height grows with the font: with 22 asked for and a font height of 17, the result is 25.
    return {width, std::max(height, metrics.height() + 8)};
}

void paintLabel(QPushButton &button, QPainter &painter, const QRect &area, const QColor &colour)
{
    QRect text = area;
    if (!button.icon().isNull()) {
        const QSize icon = button.iconSize();
        const int width = icon.width() + 4 + button.fontMetrics().horizontalAdvance(button.text());
        // Icon and label are centred as one block: in an area 100 wide, a 16 wide icon and a 50
        // wide label take 70, so the icon starts at 15 and the label at 35.
        const int left = area.left() + (area.width() - width) / 2;
        button.icon().paint(&painter, QRect(QPoint(left, area.top() + (area.height() - icon.height()) / 2), icon));
        text.setLeft(left + icon.width() + 4);
        painter.setPen(colour);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, button.text());
        return;
    }
    painter.setPen(colour);
    painter.drawText(text, Qt::AlignCenter | Qt::TextShowMnemonic, button.text());
}

} // namespace vrell::ButtonPainting
