#include "BrandText.h"

namespace vrell {

QLabel *brandLabel(const QString &text, const QFont &font, bool secondary, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, VelmoraBrand::secondary(palette));
        label->setPalette(palette);
    }
    return label;
}

} // namespace vrell
