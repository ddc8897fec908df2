#pragma once

#include <QWidget>

namespace vrell {

// The brand mark, size × size: the product glyph in white on a violet
// rounded square. Hidden from accessibility; the text beside it names the
// product.
class VelmoraMark final : public QWidget {
    Q_OBJECT

public:
    explicit VelmoraMark(qreal size, QWidget *parent = nullptr);

    static void paint(QPainter &painter, const QRectF &rect);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace vrell
