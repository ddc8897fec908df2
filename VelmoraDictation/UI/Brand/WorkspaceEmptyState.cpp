/*
 * Builds a placeholder column with a symbol tile above a title and a message. The constructor
 * assembles everything once, and the child widgets then paint themselves. The tile reads its fill
 * from the palette at each paint, as its icon does with its secondary colour.
 */
#include "WorkspaceEmptyState.h"

#include "BrandText.h"
#include "VelmoraIcon.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vrell {
namespace {

// The symbol's 40 × 40 tile in the quaternary style.
class SymbolTile final : public QWidget {
public:
    SymbolTile(PhosphorGlyph symbol, QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(40, 40);
        auto *icon = new VelmoraIcon(symbol, PhosphorWeight::duotone, 20, this);
        icon->setSecondaryStyle();
        // The tile has no layout, so the icon is centred by hand: (40 - 20) / 2 = 10. A change to
        // either size must change this offset.
        icon->move(10, 10);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        VelmoraBrand::paintFrame(painter, rect(), 12, VelmoraBrand::quaternary(palette()), Qt::transparent, 0);
    }
};

} // namespace

WorkspaceEmptyState::WorkspaceEmptyState(PhosphorGlyph symbol, const QString &title, const QString &message,
                                         QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 32, 16, 32);
    layout->setSpacing(12);
    layout->addWidget(new SymbolTile(symbol, this), 0, Qt::AlignHCenter);

    // A nested layout keeps the title and message 4 apart while the tile stays 12 above them.
    // addLayout() below hands it to the outer layout.
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *titleLabel = brandLabel(title, VelmoraBrand::font(VelmoraBrand::TextStyle::headline), false, this);
    auto *messageLabel = brandLabel(message, VelmoraBrand::font(VelmoraBrand::TextStyle::callout), true, this);
    // Centres the text inside each label, since the labels, unlike the tile, are added without an
    // alignment and can span the full width.
    titleLabel->setAlignment(Qt::AlignHCenter);
    messageLabel->setAlignment(Qt::AlignHCenter);
    texts->addWidget(titleLabel);
    texts->addWidget(messageLabel);
    layout->addLayout(texts);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

} // namespace vrell
