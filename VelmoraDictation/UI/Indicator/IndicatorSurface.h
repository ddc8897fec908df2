#pragma once

#include "Platform/DisplayAccessibility.h"

#include <QWidget>

class QPainter;

namespace vrell {

// The plate behind every indicator card and the coach bubble: a rounded
// translucent plate with a thin brand border, or an opaque one with a
// stronger border when the user asked for less transparency or more
// contrast (or nothing composites the desktop).
class IndicatorSurface final : public QWidget {
    Q_OBJECT

public:
    struct Plate {
        bool opaque = false; // window background; otherwise a translucent material
        bool labelBorder = false; // primary label colour; otherwise the brand border colour
        qreal borderWidth = 0.5;
        qreal borderOpacity = 1; // of the label colour; the brand border carries its own

        friend bool operator==(const Plate &, const Plate &) = default;
    };

    static Plate plate(const DisplayAccessibilityOptions &options);
    static void paint(QPainter &painter, const QRectF &rect, qreal cornerRadius,
                      const DisplayAccessibilityOptions &options, const QPalette &palette);

    IndicatorSurface(qreal cornerRadius, const DisplayAccessibilityOptions &options, QWidget *parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_cornerRadius;
    DisplayAccessibilityOptions m_options;
};

} // namespace vrell
