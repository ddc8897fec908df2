/*
 * Draws a push button as a capsule in its own paintEvent(), taking size, label and focus frame
 * from ButtonPainting. The minimum size equals the size hint, so a layout has no reason to cut the
 * label.
 */
#include "ChipButton.h"

#include "ButtonPainting.h"
#include "VelmoraBrand.h"

#include <QPainter>

namespace vrell {

ChipButton::ChipButton(const QString &title, QWidget *parent)
    : QPushButton(title, parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ChipButton::sizeHint() const
{
    return ButtonPainting::labelledSize(*this, 10, 22);
}

QSize ChipButton::minimumSizeHint() const
{
    return sizeHint();
}

void ChipButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a point in on each side keeps the outline within the widget; at a height of 22 the
    // capsule is 21 high with a radius of 10.5.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = VelmoraBrand::accent();
    // Pressed is tested first, as a pressed button is usually under the mouse too.
    fill.setAlphaF(isDown() ? 0.24f : underMouse() ? 0.14f : 0.06f);
    VelmoraBrand::paintFrame(painter, capsule, capsule.height() / 2, fill, VelmoraBrand::border(palette()));
    QColor label = VelmoraBrand::primary(palette());
    if (!isEnabled())
        label.setAlphaF(0.4f);
    painter.setFont(font());
    ButtonPainting::paintLabel(*this, painter, rect(), label);
    ButtonPainting::paintFocus(*this, painter);
}

} // namespace vrell
