#pragma once

#include <QProxyStyle>

namespace vrell {

// The desktop's widget style with the brand's corrections: in dark
// appearance the outlines of check boxes, radio buttons, progress bars and
// editable fields, which the style takes from a darker shade of the window
// colour, would vanish on the darker cards and fields they sit on; they are
// drawn a step lighter instead, and a focused field's frame in the brand
// tint. A multi-line field's frame shows its focus in both appearances.
class BrandStyle final : public QProxyStyle {
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
};

} // namespace vrell
