/*
 * Puts the mark and the wordmark in one row, centred on each other's height, under a single
 * accessible name.
 */
#include "VelmoraVrellTitle.h"

#include "VelmoraMark.h"
#include "VelmoraVrellWordmark.h"

#include <QHBoxLayout>

namespace vrell {

VelmoraVrellTitle::VelmoraVrellTitle(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new VelmoraMark(28, this), 0, Qt::AlignVCenter);
    layout->addWidget(new VelmoraVrellWordmark(16, this), 0, Qt::AlignVCenter);
    // Takes up spare width, keeping both parts together at the leading edge.
    layout->addStretch();
    setAccessibleName(QStringLiteral("Velmora Vrell"));
}

} // namespace vrell
