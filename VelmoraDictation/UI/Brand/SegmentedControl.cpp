/*
 * Draws a row of exclusive buttons on a common rounded track and reports which one the user
 * clicked. The control paints the track, and its child buttons paint their plates and labels over
 * it. The chosen index is not stored: it is read from the buttons' checked state, which Qt keeps
 * exclusive among siblings.
 */
#include "SegmentedControl.h"

#include "ButtonPainting.h"
#include "VelmoraBrand.h"

#include <QHBoxLayout>
#include <QPainter>

namespace vrell {
namespace {

constexpr int segmentPadding = 12;
constexpr int segmentHeight = 24;
constexpr qreal trackRadius = 6;
constexpr qreal trackInset = 2;

} // namespace

SegmentButton::SegmentButton(const QString &title, QWidget *parent)
    : QPushButton(title, parent)
{
    setCheckable(true);
    // Exclusive among the buttons of one parent, so the segments need no button group but must all
    // be children of the same control.
    setAutoExclusive(true);
    setFlat(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SegmentButton::sizeHint() const
{
    return ButtonPainting::labelledSize(*this, segmentPadding, segmentHeight);
}

QSize SegmentButton::minimumSizeHint() const
{
    // Under pressure a segment may give up half its side padding, but none of its height.
    return ButtonPainting::labelledSize(*this, segmentPadding / 2, segmentHeight);
}

void SegmentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The plate keeps 2 pixels of track visible around it, and its corner radius shrinks by as
    // much, from 6 to 4, so that both curves run parallel.
    const QRectF plate = QRectF(rect()).adjusted(trackInset, trackInset, -trackInset, -trackInset);
    QColor label = VelmoraBrand::primary(palette());
    if (isChecked()) {
        // The tint stands out from the track in both appearances: the violet
        // under white, in dark appearance the light violet under black.
        VelmoraBrand::paintFrame(painter, plate, trackRadius - trackInset, VelmoraBrand::tint(palette()),
                                 Qt::transparent, 0);
        label = VelmoraBrand::isDark(palette()) ? Qt::black : Qt::white;
    } else if (isDown() || underMouse()) {
        QColor hover = VelmoraBrand::accent();
        hover.setAlphaF(isDown() ? 0.22f : 0.12f);
        VelmoraBrand::paintFrame(painter, plate, trackRadius - trackInset, hover, Qt::transparent, 0);
    }
    // Replaces the label's opacity whichever colour was chosen above, so a disabled segment that
    // is checked keeps its plate and only its label fades.
    if (!isEnabled())
        label.setAlphaF(0.4f);
    painter.setFont(font());
    ButtonPainting::paintLabel(*this, painter, rect(), label);
    ButtonPainting::paintFocus(*this, painter);
}

SegmentedControl::SegmentedControl(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
}

SegmentButton *SegmentedControl::addSegment(const QString &title)
{
    auto *segment = new SegmentButton(title, this);
    // Taken before the append, this is the new segment's own position; it stays right because
    // segments are only ever added at the end.
    const int index = int(m_segments.size());
    // A click on the segment already chosen emits the signal too. setChecked() does not emit
    // clicked, which keeps setCurrentIndex() silent.
    connect(segment, &QPushButton::clicked, this, [this, index] { emit segmentChosen(index); });
    layout()->addWidget(segment);
    m_segments.append(segment);
    return segment;
}

void SegmentedControl::setCurrentIndex(int index)
{
    if (index >= 0 && index < m_segments.size())
        m_segments[index]->setChecked(true);
}

int SegmentedControl::currentIndex() const
{
    for (int index = 0; index < m_segments.size(); ++index) {
        if (m_segments[index]->isChecked())
            return index;
    }
    // No segment is checked until the user or setCurrentIndex() chooses one.
    return -1;
}

void SegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor track = VelmoraBrand::quaternary(palette());
    track.setAlphaF(0.06f);
    VelmoraBrand::paintFrame(painter, QRectF(rect()), trackRadius, track, VelmoraBrand::border(palette()));
}

} // namespace vrell
