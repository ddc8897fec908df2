#pragma once

#include <QWidget>

namespace vrell {

// "VELMORA" tracked by 0.15 × size, then " Vrell", semibold at `size`
// points, on a line 1.375 × size tall.
class VelmoraVrellWordmark final : public QWidget {
    Q_OBJECT

public:
    explicit VelmoraVrellWordmark(qreal size, QWidget *parent = nullptr);

    static qreal tracking(qreal size) { return 0.15 * size; }
    static qreal lineHeight(qreal size) { return 1.375 * size; }
    static qreal width(qreal size);
    // Draws the wordmark with its line's top-left corner at `origin`.
    static void paint(QPainter &painter, QPointF origin, qreal size, const QColor &colour);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
};

} // namespace vrell
