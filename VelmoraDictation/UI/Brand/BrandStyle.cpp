#include "BrandStyle.h"

#include "VelmoraBrand.h"

#include <QStyleOptionButton>

namespace vrell {
namespace {

// `option`'s common fields with a lighter window colour, from which the
// style takes its outlines; the parts drawn with it read nothing else.
QStyleOptionButton withLighterOutline(const QStyleOption &option)
{
    QStyleOptionButton lighter;
    static_cast<QStyleOption &>(lighter) = option;
    lighter.palette.setColor(QPalette::Window, QColor::fromRgb(0x8A, 0x8A, 0x8E));
    return lighter;
}

} // namespace

void BrandStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    const bool indicator = element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton;
    if (!indicator || !option || !VelmoraBrand::isDark(option->palette)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QStyleOptionButton lighter = withLighterOutline(*option);
    QProxyStyle::drawPrimitive(element, &lighter, painter, widget);
}

void BrandStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    if (element != CE_ProgressBarGroove || !option || !VelmoraBrand::isDark(option->palette)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const QStyleOptionButton lighter = withLighterOutline(*option);
    QProxyStyle::drawControl(element, &lighter, painter, widget);
}

} // namespace vrell
