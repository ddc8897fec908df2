/*
 * Sends selected drawing calls to the desktop's style with a recoloured copy of the style option
 * and forwards the rest as they came. The overrides cast the option to the type they expect; where
 * the cast fails, the base style gets the original. withVisibleOutline() makes the copies and
 * changes colours only in dark appearance, so elsewhere the copy draws the same. The only thing
 * painted here directly is the focus frame of a multi-line field, laid over the frame the style
 * has just drawn.
 */
#include "BrandStyle.h"

#include "MultiLineFocusKeys.h"
#include "VelmoraBrand.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionSpinBox>

namespace vrell {
namespace {

// `option` with the colours the style takes outlines from made visible in
// dark appearance: a lighter window colour, and the tint as the highlight
// a focused field is framed in. The parts drawn with it read nothing else
// of those two colours.
template <typename Option> Option withVisibleOutline(const Option &option)
{
    // Works on a copy because the option belongs to the caller and its palette may colour other
    // parts. The template keeps the concrete option type, so the fields of a button or spin box
    // option are not cut off.
    Option visible(option);
    if (VelmoraBrand::isDark(option.palette)) {
        visible.palette.setColor(QPalette::Window, QColor::fromRgb(0x8A, 0x8A, 0x8E));
        visible.palette.setColor(QPalette::Highlight, VelmoraBrand::tint(option.palette));
    }
    return visible;
}

// The colour a focused field is framed in, as the style frames a line edit.
QColor focusedFrame(const QPalette &palette)
{
    // darker(125) divides the HSV value by 1.25: 255 becomes 204, which is above 160, so the
    // colour gets an HSL lightness of 160 with its hue and saturation kept. A value of 200 becomes
    // 160 and stays as it is.
    QColor highlight = palette.color(QPalette::Highlight).darker(125);
    if (highlight.value() > 160)
        highlight.setHsl(highlight.hslHue(), highlight.hslSaturation(), 160);
    return highlight;
}

} // namespace

void BrandStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    // The code below reads the option's fields, so a null one goes straight to the base style.
    if (!option) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    switch (element) {
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton:
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            const QStyleOptionButton visible = withVisibleOutline(*button);
            QProxyStyle::drawPrimitive(element, &visible, painter, widget);
            return;
        }
        break;
    case PE_FrameLineEdit:
        if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option)) {
            const QStyleOptionFrame visible = withVisibleOutline(*frame);
            QProxyStyle::drawPrimitive(element, &visible, painter, widget);
            return;
        }
        break;
    case PE_Frame:
        // Many kinds of widget draw PE_Frame, so the widget is checked as well as the option type.
        if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
            frame && MultiLineFocusKeys::isMultiLineField(widget)) {
            const QStyleOptionFrame visible = withVisibleOutline(*frame);
            QProxyStyle::drawPrimitive(element, &visible, painter, widget);
            // The style frames a multi-line field alike with and without
            // focus; focused, its one-point frame takes the highlight, in
            // dark appearance the tint itself.
            if (option->state & State_HasFocus) {
                // Reads the caller's palette, as the one in `visible` already has its window and
                // highlight colours replaced in dark appearance.
                const bool dark = VelmoraBrand::isDark(option->palette);
                painter->save();
                painter->setPen(QPen(dark ? VelmoraBrand::tint(option->palette) : focusedFrame(option->palette), 1));
                painter->setBrush(Qt::NoBrush);
                // The pen is centred on its path, so insetting by half a point keeps the line
                // inside the rectangle: for a width of 100 it runs from 0.5 to 99.5 and covers 0
                // to 100.
                painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
                painter->restore();
            }
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void BrandStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    // Only the groove carries the outline; the bar's contents and label keep the real palette. The
    // cast also gives null for a null option, which the base style then receives.
    const auto *bar = element == CE_ProgressBarGroove ? qstyleoption_cast<const QStyleOptionProgressBar *>(option)
                                                      : nullptr;
    if (!bar) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const QStyleOptionProgressBar visible = withVisibleOutline(*bar);
    QProxyStyle::drawControl(element, &visible, painter, widget);
}

void BrandStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                    const QWidget *widget) const
{
    if (control == CC_SpinBox) {
        if (const auto *spinBox = qstyleoption_cast<const QStyleOptionSpinBox *>(option)) {
            const QStyleOptionSpinBox visible = withVisibleOutline(*spinBox);
            QProxyStyle::drawComplexControl(control, &visible, painter, widget);
            return;
        }
    }
    if (control == CC_ComboBox) {
        // A combo box that is not editable has no field to frame and is drawn from the unchanged
        // option.
        if (const auto *comboBox = qstyleoption_cast<const QStyleOptionComboBox *>(option);
            comboBox && comboBox->editable) {
            const QStyleOptionComboBox visible = withVisibleOutline(*comboBox);
            QProxyStyle::drawComplexControl(control, &visible, painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

} // namespace vrell
