#include "BrandStyle.h"

#include "VelmoraBrand.h"

#include <QStyleOptionButton>

namespace vrell {

void BrandStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    const bool indicator = element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton;
    if (!indicator || !option || !VelmoraBrand::isDark(option->palette)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The indicators read only the option's common fields.
    QStyleOptionButton lighter;
    static_cast<QStyleOption &>(lighter) = *option;
    lighter.palette.setColor(QPalette::Window, QColor::fromRgb(0x8A, 0x8A, 0x8E));
    QProxyStyle::drawPrimitive(element, &lighter, painter, widget);
}

} // namespace vrell
