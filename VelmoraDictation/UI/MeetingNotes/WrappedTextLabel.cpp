#include "WrappedTextLabel.h"

namespace vrell {

WrappedTextLabel::WrappedTextLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(true);
    // Its first line stays beside a row's bullet or number.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QSize WrappedTextLabel::sizeHint() const
{
    QSize hint = QLabel::sizeHint();
    if (width() > 0)
        hint.setHeight(heightForWidth(width()));
    return hint;
}

QSize WrappedTextLabel::minimumSizeHint() const
{
    QSize hint = QLabel::minimumSizeHint();
    if (width() > 0)
        hint.setHeight(heightForWidth(width()));
    return hint;
}

void WrappedTextLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // A new width may need another number of lines.
    updateGeometry();
}

} // namespace vrell
