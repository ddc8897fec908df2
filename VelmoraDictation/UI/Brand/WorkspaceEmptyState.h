#pragma once

#include "PhosphorGlyph.h"

#include <QWidget>

namespace vrell {

// A centred placeholder: a glyph on a soft tile, a title and a wrapping message.
class WorkspaceEmptyState final : public QWidget {
    Q_OBJECT

public:
    WorkspaceEmptyState(PhosphorGlyph symbol, const QString &title, const QString &message, QWidget *parent = nullptr);
};

} // namespace vrell
