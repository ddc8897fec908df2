/*
 * Animates four facets by repainting on a timer. The timer only requests an update; each paint
 * works out the opacities from the time since construction, so a late or dropped frame does not
 * slow the animation. Showing, hiding and the reduced-motion setting all end in updateTimer(), the
 * one place that starts or stops the timer.
 */
#include "DictationActivity.h"

#include "VelmoraBrand.h"
#include "VelmoraEmblem.h"

#include <QPainter>

namespace vrell {

DictationActivity::DictationActivity(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(16, 16);
    setAccessibleName(QStringLiteral("Working"));
    m_start.start();
    m_timer.setInterval(frameInterval);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void DictationActivity::setReduceMotion(bool reduceMotion)
{
    m_reduceMotion = reduceMotion;
    updateTimer();
    update();
}

double DictationActivity::stepOpacity(int step, double elapsed) const
{
    // Steps 0 to 3 give 1, 0.78, 0.56 and 0.34, whatever the elapsed time.
    if (m_reduceMotion)
        return 1 - 0.22 * step;
    return VelmoraEmblem::opacity(step, elapsed);
}

void DictationActivity::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double elapsed = double(m_start.elapsed()) / 1000;
    for (int step = 0; step < 4; ++step) {
        painter.setOpacity(stepOpacity(step, elapsed));
        QPainterPath facet = VelmoraEmblem::facetPath(VelmoraEmblem::facetAtStep[std::size_t(step)], rect());
        // With winding fill, subpaths that overlap in the same direction do not cut holes in the
        // facet.
        facet.setFillRule(Qt::WindingFill);
        painter.fillPath(facet, VelmoraBrand::accent());
    }
}

void DictationActivity::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void DictationActivity::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void DictationActivity::updateTimer()
{
    if (isVisible() && !m_reduceMotion)
        m_timer.start();
    else
        m_timer.stop();
}

} // namespace vrell
