#pragma once

#include "IndicatorModel.h"

#include <QRect>

// Where the indicator panel sits on a screen: centred near the bottom of the
// visible area, higher for meeting cards, never closer than 16 to the top.
namespace vrell::IndicatorPlacement {

constexpr int minimumHeight = 52;
constexpr int screenMargin = 16;

int preferredWidth(IndicatorMode mode, bool isLocked);
// The preferred width, narrowed to the visible width less 32.
int width(IndicatorMode mode, bool isLocked, const QRect &visibleFrame);
// The panel's frame for content of `fittingHeight` at `width(...)`.
QRect frame(IndicatorMode mode, bool isLocked, const QRect &visibleFrame, int fittingHeight);

} // namespace vrell::IndicatorPlacement
