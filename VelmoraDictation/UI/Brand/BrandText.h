#pragma once

#include "VelmoraBrand.h"

#include <QLabel>

namespace vrell {

// A plain-text label in a brand text style; secondary labels take the
// palette's secondary foreground.
QLabel *brandLabel(const QString &text, const QFont &font, bool secondary, QWidget *parent);

} // namespace vrell
