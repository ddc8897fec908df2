/*
 * Wraps the editor in a painted rounded frame: the editor's focusChanged signal sets m_focused and
 * asks for a repaint, and paintEvent() takes the border colour from that flag.
 */
#include "ScratchpadFrame.h"

#include "ScratchpadTextEditor.h"
#include "UI/Brand/VelmoraBrand.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vrell {

ScratchpadFrame::ScratchpadFrame(ScratchpadTextEditor &editor, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    // Leaves one pixel on each side for the border, which the editor would otherwise cover.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(&editor);
    // The focus ring goes around the frame, not inside it.
    setFocusProxy(&editor);
    connect(&editor, &ScratchpadTextEditor::focusChanged, this, [this](bool focused) {
        m_focused = focused;
        update();
    });
}

QColor ScratchpadFrame::borderColour() const
{
    if (!m_focused)
        return VelmoraBrand::border(palette());
    QColor accent = VelmoraBrand::accent();
    accent.setAlphaF(0.5);
    return accent;
}

void ScratchpadFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving the edges in by half a pixel centres the one-pixel line on whole pixels, so its
    // straight sides stay sharp.
    VelmoraBrand::paintFrame(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12,
                             VelmoraBrand::surface(palette()), borderColour(), 1);
}

} // namespace vrell
