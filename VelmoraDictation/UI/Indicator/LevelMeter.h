#pragma once

#include <QVariantAnimation>
#include <QWidget>
#include <vector>

namespace vrell {

// An arch of thin bars that light from the left in the brand accent as the
// level rises. Decorative for screen readers: the item around it carries
// the level as text.
class LevelMeter final : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal barWidth = 3;
    static constexpr qreal barSpacing = 3;
    static constexpr int animationMilliseconds = 80;

    static qreal barHeight(int index, int barCount);
    static bool isLit(int index, int barCount, float level);
    static qreal unlitOpacity(bool increaseContrast);
    static QSizeF naturalSize(int barCount);

    // Sized to `frame`, or to the bars' natural width when that is wider.
    LevelMeter(int barCount, QSize frame, QWidget *parent = nullptr);

    void setLevel(float level);
    float level() const { return m_level; }
    void setReduceMotion(bool reduceMotion) { m_reduceMotion = reduceMotion; }
    void setIncreaseContrast(bool increaseContrast);
    void setDimmed(bool dimmed);
    bool isDimmed() const { return m_dimmed; }
    int barCount() const { return m_barCount; }
    int litBarCount() const;
    bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // How lit each bar is drawn, 0...1, blending towards the newest level.
    double shownLight(int index) const;

    int m_barCount;
    float m_level = 0;
    bool m_reduceMotion = false;
    bool m_increaseContrast = false;
    bool m_dimmed = false;
    std::vector<double> m_from;
    QVariantAnimation m_animation;
};

} // namespace vrell
