#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace vrell {

// The 16-point busy indicator: the emblem's facets flash in turn in the brand
// accent. With reduced motion it stands still in graded opacities. It redraws
// at most 60 times a second, and only while shown.
class DictationActivity final : public QWidget {
    Q_OBJECT

public:
    static constexpr int frameInterval = 17; // milliseconds: at most 60 redraws a second

    explicit DictationActivity(QWidget *parent = nullptr);

    void setReduceMotion(bool reduceMotion);
    bool reduceMotion() const { return m_reduceMotion; }
    bool isAnimating() const { return m_timer.isActive(); }

    // The opacity of the facet drawn at `step`, `elapsed` seconds after creation.
    double stepOpacity(int step, double elapsed) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTimer();

    bool m_reduceMotion = false;
    QElapsedTimer m_start;
    QTimer m_timer;
};

} // namespace vrell
