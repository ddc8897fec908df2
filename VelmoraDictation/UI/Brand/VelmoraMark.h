#pragma once

#include "VelmoraMenuBarIcon.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QWidget>

namespace vrell {

// The brand mark, size × size: the product glyph in white on a violet
// rounded square. Hidden from accessibility; the text beside it names the
// product.
class VelmoraMark final : public QWidget {
    Q_OBJECT

public:
    explicit VelmoraMark(qreal size, QWidget *parent = nullptr);

    // With a state, its badge shows beside the glyph as on the tray icon.
    static void paint(QPainter &painter, const QRectF &rect,
                      VelmoraMenuBarIcon::State state = VelmoraMenuBarIcon::State::idle);

    // The mark as the application's icon: the sizes a desktop's icon theme
    // holds, each drawn at that size rather than scaled.
    static const QList<int> &iconSizes();
    static QImage image(int side);
    static QIcon icon();

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace vrell
