/*
 * Lays out a glyph and its title in one row, with no margins of its own.
 */
#include "VelmoraLabel.h"

#include "VelmoraIcon.h"

#include <QHBoxLayout>
#include <QLabel>

namespace vrell {

VelmoraLabel::VelmoraLabel(const QString &title, PhosphorGlyph icon, PhosphorWeight weight, QWidget *parent)
    : QWidget(parent)
    , m_icon(new VelmoraIcon(icon, weight, 16, this))
{
    auto *text = new QLabel(title, this);
    // Shows a title that contains markup characters literally instead of as rich text.
    text->setTextFormat(Qt::PlainText);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_icon);
    layout->addWidget(text, 1);
    setAccessibleName(title);
}

} // namespace vrell
