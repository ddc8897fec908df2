/*
 * Stacks a title over a subtitle, both created as children of the header before the layout
 * arranges them.
 */
#include "WorkspaceHeader.h"

#include "BrandText.h"

#include <QVBoxLayout>

namespace vrell {

WorkspaceHeader::WorkspaceHeader(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent)
    , m_title(brandLabel(title, VelmoraBrand::font(VelmoraBrand::TextStyle::title2), false, this))
    , m_subtitle(brandLabel(subtitle, VelmoraBrand::font(VelmoraBrand::TextStyle::callout), true, this))
{
    auto *layout = new QVBoxLayout(this);
    // No margins here, so the space around the header is up to the layout that holds it.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

} // namespace vrell
