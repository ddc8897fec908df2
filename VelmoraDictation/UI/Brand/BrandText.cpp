/*
 * Builds word-wrapped labels whose text shows literally, even where it looks like markup.
 */
#include "BrandText.h"

namespace vrell {

QLabel *brandLabel(const QString &text, const QFont &font, bool secondary, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    if (secondary)
        VelmoraBrand::makeSecondary(*label);
    return label;
}

} // namespace vrell
