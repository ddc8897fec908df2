/*
 * Paints a row of rounded bars and fades them between lit and unlit as the level changes.
 * setLevel() saves the light each bar now shows in m_from, stores the new level and restarts the
 * animation; its ticks schedule repaints, and paintEvent() asks shownLight() for the blend. The
 * static helpers hold the geometry and the lighting rule and use no widget state. m_from has one
 * entry per bar, and the bar count is fixed at construction.
 */
#include "LevelMeter.h"

#include "UI/Brand/VelmoraBrand.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace vrell {

qreal LevelMeter::barHeight(int index, int barCount)
{
    // Also keeps the division below from dividing by zero.
    if (barCount < 2)
        return 18; // a single bar stands at full height
    const double phase = double(index) / double(barCount - 1) * std::numbers::pi;
    // The sine gives the arch: five bars stand about 12, 16.2, 18, 16.2 and 12 high.
    return (std::sin(phase) * 0.6 + 0.4) * 10 + 8;
}

bool LevelMeter::isLit(int index, int barCount, float level)
{
    if (!std::isfinite(level) || barCount <= 0)
        return false;
    // With 10 bars and a level of 0.45, bars 0 to 4 are lit, as 0.4 is below it and 0.5 is not.
    // The strict comparison leaves the first bar dark at level 0.
    return float(index) / float(barCount) < std::clamp(level, 0.0f, 1.0f);
}

qreal LevelMeter::unlitOpacity(bool increaseContrast)
{
    return increaseContrast ? 0.45 : 0.2;
}

QSizeF LevelMeter::naturalSize(int barCount)
{
    // Five bars take 3 * 5 + 3 * 4 = 27; 18 is the tallest bar.
    return {barWidth * barCount + barSpacing * std::max(barCount - 1, 0), 18};
}

// m_barCount is declared before m_from, so the corrected count is ready when the vector is sized;
// a negative count becomes 0.
LevelMeter::LevelMeter(int barCount, QSize frame, QWidget *parent)
    : QWidget(parent)
    , m_barCount(std::max(barCount, 0))
    , m_from(std::size_t(m_barCount), 0.0)
{
    setFixedSize(std::max(frame.width(), int(std::ceil(naturalSize(m_barCount).width()))), frame.height());
    setAccessibleName(QString());
    m_animation.setDuration(animationMilliseconds);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setEasingCurve(QEasingCurve::Linear);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

double LevelMeter::shownLight(int index) const
{
    const double target = isLit(index, m_barCount, m_level) ? 1 : 0;
    // Once the animation has ended m_from is ignored, so its old values do no harm.
    if (!isAnimating())
        return target;
    const double progress = m_animation.currentValue().toDouble();
    return m_from[std::size_t(index)] + (target - m_from[std::size_t(index)]) * progress;
}

void LevelMeter::setLevel(float level)
{
    // NaN never equals itself, so without the second test a repeated NaN would restart the fade
    // each time.
    if (level == m_level || (std::isnan(level) && std::isnan(m_level)))
        return;
    // Must run before the level changes and the animation stops, since shownLight() depends on
    // both. The new fade then starts from what is on screen, even in the middle of an earlier one.
    for (int index = 0; index < m_barCount; ++index)
        m_from[std::size_t(index)] = shownLight(index);
    m_level = level;
    // start() does nothing on a running animation, so it is stopped first.
    m_animation.stop();
    if (!m_reduceMotion && isVisible())
        m_animation.start();
    // Needed when no animation starts: the bars then jump straight to the new level.
    update();
}

void LevelMeter::setIncreaseContrast(bool increaseContrast)
{
    m_increaseContrast = increaseContrast;
    update();
}

void LevelMeter::setDimmed(bool dimmed)
{
    m_dimmed = dimmed;
    update();
}

// Counts against the newest level, not the blend being drawn, so the result changes at once.
int LevelMeter::litBarCount() const
{
    int lit = 0;
    for (int index = 0; index < m_barCount; ++index)
        lit += isLit(index, m_barCount, m_level);
    return lit;
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (m_dimmed)
        painter.setOpacity(0.5);
    const QSizeF natural = naturalSize(m_barCount);
    const qreal left = (width() - natural.width()) / 2;
    QColor unlit = palette().color(QPalette::WindowText);
    // Gives an alpha of 0.1, or 0.225 with increased contrast.
    unlit.setAlphaF(float(unlitOpacity(m_increaseContrast) * 0.5)); // secondary label colour
    const QColor lit = VelmoraBrand::accent();
    for (int index = 0; index < m_barCount; ++index) {
        const qreal height = barHeight(index, m_barCount);
        const QRectF bar(left + index * (barWidth + barSpacing), (this->height() - height) / 2, barWidth, height);
        const double light = shownLight(index);
        QColor colour;
        // Alpha is blended along with the colour: a light of 0 gives the unlit colour, 1 the
        // accent.
        colour.setRgbF(unlit.redF() + (lit.redF() - unlit.redF()) * float(light),
                       unlit.greenF() + (lit.greenF() - unlit.greenF()) * float(light),
                       unlit.blueF() + (lit.blueF() - unlit.blueF()) * float(light),
                       unlit.alphaF() + (lit.alphaF() - unlit.alphaF()) * float(light));
        QPainterPath path;
        path.addRoundedRect(bar, 2, 2);
        painter.fillPath(path, colour);
    }
}

} // namespace vrell
