#pragma once

#include "PhosphorGlyph.h"

#include <QColor>
#include <QWidget>
#include <optional>

namespace vrell {

// One glyph fitted into a size × size square, drawn in the widget's
// foreground colour unless tinted. Decorative: the text beside it carries the
// meaning.
class VelmoraIcon final : public QWidget {
    Q_OBJECT

public:
    VelmoraIcon(PhosphorGlyph glyph, PhosphorWeight weight, qreal size, QWidget *parent = nullptr);

    void setTint(const QColor &tint);
    // Drawn in the secondary style of the palette it sits on, whatever
    // appearance that palette takes later.
    void setSecondaryStyle();
    QColor colour() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PhosphorGlyph m_glyph;
    PhosphorWeight m_weight;
    std::optional<QColor> m_tint;
    bool m_secondary = false;
};

} // namespace vrell
