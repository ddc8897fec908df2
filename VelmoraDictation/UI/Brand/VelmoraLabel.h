#pragma once

#include "PhosphorGlyph.h"

#include <QWidget>

namespace vrell {

class VelmoraIcon;

// A title with a leading 16-point glyph; read by its title only.
class VelmoraLabel final : public QWidget {
    Q_OBJECT

public:
    VelmoraLabel(const QString &title, PhosphorGlyph icon, PhosphorWeight weight, QWidget *parent = nullptr);

    VelmoraIcon *icon() const { return m_icon; }

private:
    VelmoraIcon *m_icon;
};

} // namespace vrell
