#include "UI/MeetingNotes/RecordingPositionSlider.h"
#include "WaitScale.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <utility>

namespace vrell {
namespace {

double lastChosen(const QSignalSpy &chosen)
{
    return chosen.isEmpty() ? -1 : chosen.last().at(0).toDouble();
}

// A key moves about a second and a page a tenth of the recording, from half
// a second to two hours; a short recording steps by a tenth either way.
TEST(RecordingPositionSlider, StepsFollowTheLengthOfTheRecording)
{
    struct Length {
        const char *name;
        double duration;
        double step;
        double page;
    };
    const Length lengths[] = {
        {"half a second", 0.5, 0.05, 0.05},
        {"forty seconds", 40, 1, 4},
        {"two hours", 7200, 1, 720},
    };
    for (const Length &length : lengths) {
        SCOPED_TRACE(length.name);
        RecordingPositionSlider slider;
        const double middle = length.duration / 2;
        slider.showTime(middle, length.duration);
        QSignalSpy chosen(&slider, &RecordingPositionSlider::positionChosen);
        const std::pair<Qt::Key, double> keys[] = {
            {Qt::Key_Right, middle + length.step},  {Qt::Key_Left, middle},
            {Qt::Key_PageUp, middle + length.page}, {Qt::Key_PageDown, middle},
            {Qt::Key_End, length.duration},         {Qt::Key_Home, 0},
        };
        for (const auto &[key, reached] : keys) {
            QTest::keyClick(&slider, key);
            EXPECT_NEAR(lastChosen(chosen), reached, 1e-9) << QTest::toString(key);
        }
        EXPECT_EQ(chosen.size(), std::size(keys));
    }
}

// A press beside the handle puts it under the pointer and holds it, so the
// drag goes on from there; a press on the handle only takes hold of it.
TEST(RecordingPositionSlider, AClickJumpsToWhereItLandsAndDragsOnFromThere)
{
    RecordingPositionSlider slider;
    slider.resize(400, slider.sizeHint().height());
    slider.showTime(0, 40);
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider, vrell::testing::scaledMilliseconds(5000)));
    QSignalSpy chosen(&slider, &RecordingPositionSlider::positionChosen);
    const int y = slider.height() / 2;

    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(100, y));
    EXPECT_NEAR(lastChosen(chosen), 10, 1) << "a quarter of the bar";
    EXPECT_TRUE(slider.isSliderDown());
    QTest::mouseMove(&slider, QPoint(300, y));
    EXPECT_NEAR(lastChosen(chosen), 30, 1) << "dragged to three quarters";
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(300, y));
    EXPECT_FALSE(slider.isSliderDown());

    chosen.clear();
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(302, y));
    EXPECT_TRUE(slider.isSliderDown());
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(302, y));
    EXPECT_TRUE(chosen.isEmpty()) << "the handle stays where it was";
}

} // namespace
} // namespace vrell
