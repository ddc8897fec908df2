/*
 * Works out the panel's rectangle from the mode, the lock state and the visible area: frame()
 * takes its width from width(), which caps preferredWidth(), then places the panel up from the
 * bottom edge.
 */
#include "IndicatorPlacement.h"

#include <algorithm>

namespace vrell::IndicatorPlacement {

int preferredWidth(IndicatorMode mode, bool isLocked)
{
    if (isMeetingMode(mode))
        return 440;
    if (mode == IndicatorMode::hint)
        return 480;
    return isLocked ? 360 : 300;
}

int width(IndicatorMode mode, bool isLocked, const QRect &visibleFrame)
{
    return std::min(visibleFrame.width() - 2 * screenMargin, preferredWidth(mode, isLocked));
}

QRect frame(IndicatorMode mode, bool isLocked, const QRect &visibleFrame, int fittingHeight)
{
    const int width = IndicatorPlacement::width(mode, isLocked, visibleFrame);
    const int height = std::max(minimumHeight, fittingHeight);
    const int bottomOffset = isMeetingMode(mode) ? 168 : 96;
    const int visibleBottom = visibleFrame.y() + visibleFrame.height();
    const int x = visibleFrame.x() + (visibleFrame.width() - width) / 2;
    // The top margin wins over the bottom offset: a meeting panel 900 high in a 1000 high area at
    // y 0 gets max(16, -68) = 16.
    const int y = std::max(visibleFrame.y() + screenMargin, visibleBottom - bottomOffset - height);
    return {x, y, width, height};
}

} // namespace vrell::IndicatorPlacement
