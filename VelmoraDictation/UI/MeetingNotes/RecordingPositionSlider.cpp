#include "RecordingPositionSlider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>
#include <limits>

namespace vrell {
namespace {

constexpr int millisecondsPerSecond = 1000;
constexpr double shortestRange = 0.01;

// A length past what the bar counts (24 days) ends at its last millisecond.
int milliseconds(double seconds)
{
    return int(std::lround(std::clamp(seconds * millisecondsPerSecond, 0.0, double(std::numeric_limits<int>::max()))));
}

} // namespace

RecordingPositionSlider::RecordingPositionSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    // One signal for every way of moving the bar: a drag, a click, a key and
    // the wheel each trigger an action, with the position already moved.
    connect(this, &QAbstractSlider::actionTriggered, this,
            [this] { emit positionChosen(double(sliderPosition()) / millisecondsPerSecond); });
}

void RecordingPositionSlider::showTime(double position, double duration)
{
    if (isSliderDown())
        return;
    const int length = milliseconds(std::max(duration, shortestRange));
    const int page = std::max(1, int(std::lround(length / 10.0)));
    setRange(0, length);
    setPageStep(page);
    setSingleStep(std::min(millisecondsPerSecond, page));
    setValue(milliseconds(position));
}

void RecordingPositionSlider::mousePressEvent(QMouseEvent *event)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QPoint point = event->position().toPoint();
    if (event->buttons() == Qt::LeftButton
        && style()->hitTestComplexControl(QStyle::CC_Slider, &option, point, this) != QStyle::SC_SliderHandle) {
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        // The handle's centre goes under the pointer; the press below then
        // lands on the handle, so a drag can go on from there.
        setSliderPosition(QStyle::sliderValueFromPosition(minimum(), maximum(),
                                                          point.x() - groove.x() - handle.width() / 2,
                                                          groove.width() - handle.width(), option.upsideDown));
    }
    QSlider::mousePressEvent(event);
}

} // namespace vrell
