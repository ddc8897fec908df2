#pragma once

#include "IndicatorModel.h"
#include "Platform/DisplayAccessibility.h"

#include <QWidget>

class QVBoxLayout;

namespace vrell {

class IndicatorCard;
class IndicatorSurface;

// The indicator card: the plate, the padding of the mode's group and the
// content of the current mode, rebuilt when the mode changes and refreshed
// on every other change. Escape, Return and Ctrl+period act on the card's
// cancel, default and stop buttons while they are shown and enabled.
class IndicatorView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int outerPadding = 4;
    static int padding(IndicatorMode mode) { return isMeetingMode(mode) ? 18 : 14; }
    static qreal cornerRadius(IndicatorMode mode) { return isMeetingMode(mode) ? 22 : 20; }

    IndicatorView(IndicatorModel &model, const DisplayAccessibilityOptions &options, int width,
                  QWidget *parent = nullptr);

    IndicatorCard *card() const { return m_card; }
    IndicatorSurface *surface() const { return m_surface; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void modelChanged();
    void rebuild();

    IndicatorModel &m_model;
    DisplayAccessibilityOptions m_options;
    int m_width;
    QVBoxLayout *m_layout;
    IndicatorSurface *m_surface = nullptr;
    IndicatorCard *m_card = nullptr;
    IndicatorMode m_mode;
};

} // namespace vrell
