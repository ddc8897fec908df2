/*
 * Stacks an optional title and added content on a painted card whose colours are read from the
 * palette at each paint.
 */
#include "WorkspaceCard.h"

#include "BrandText.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vrell {

WorkspaceCard::WorkspaceCard(const std::optional<QString> &title, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(inset, inset, inset, inset);
    m_layout->setSpacing(spacing);
    // Only an absent title skips the label; an empty one still adds it.
    if (title)
        m_layout->addWidget(brandLabel(*title, VelmoraBrand::font(VelmoraBrand::TextStyle::headline), false, this));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void WorkspaceCard::addContent(QWidget *content)
{
    // The layout makes the card the parent of `content`, so the card deletes it too.
    m_layout->addWidget(content);
}

void WorkspaceCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    VelmoraBrand::paintFrame(painter, rect(), radius, VelmoraBrand::surface(palette()),
                             VelmoraBrand::border(palette()));
}

} // namespace vrell
