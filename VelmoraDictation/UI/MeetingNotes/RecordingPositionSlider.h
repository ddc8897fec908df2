#pragma once

#include <QSlider>

namespace vrell {

// The position bar of a recording, in seconds. It counts milliseconds, and
// its steps follow the recording's length: a key moves a second and a page a
// tenth of the recording, whether that lasts a minute or hours; a short one
// steps by a tenth either way. A click beside the handle jumps to where it
// lands and holds the handle there for a drag, as GTK's sliders and media
// players have it. Every move the user makes, by pointer, key or wheel, is
// told as the time chosen.
class RecordingPositionSlider final : public QSlider {
    Q_OBJECT

public:
    explicit RecordingPositionSlider(QWidget *parent = nullptr);

    // Shows `position` over the range 0 to `duration`, at least 0.01 s;
    // while the user holds the handle, the bar stays where it is held.
    void showTime(double position, double duration);

signals:
    void positionChosen(double seconds);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace vrell
