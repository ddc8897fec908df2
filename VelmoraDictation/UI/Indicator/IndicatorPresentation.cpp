/*
 * Turns raw seconds and levels into text; both time formatters go through seconds(), so they
 * truncate and cap alike.
 */
#include "IndicatorPresentation.h"

#include <algorithm>
#include <cmath>

namespace vrell::IndicatorPresentation {

int seconds(double value)
{
    // std::clamp would let NaN through to the integer cast.
    if (!std::isfinite(value))
        return 0;
    // The cap is 99:59:59.
    return int(std::trunc(std::clamp(value, 0.0, 359999.0)));
}

QString elapsed(double value)
{
    const int s = seconds(value);
    if (s < 3600)
        return QString::asprintf("%d:%02d", s / 60, s % 60);
    // 3723 gives 1, 62 % 60 = 2 and 3, so "1:02:03".
    return QString::asprintf("%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
}

QString spokenElapsed(double value)
{
    const int s = seconds(value);
    const QString minutesAndSeconds = QStringLiteral("%1 minutes, %2 seconds").arg(s / 60 % 60).arg(s % 60);
    if (s < 3600)
        return minutesAndSeconds;
    return QStringLiteral("%1 hours, ").arg(s / 3600) + minutesAndSeconds;
}

QString level(float value)
{
    int percent = 0;
    // Values from 1 on skip the multiplication, which keeps the cast in range.
    if (std::isfinite(value))
        percent = value >= 1 ? 100 : int(std::trunc(std::max(value, 0.0f) * 100));
    return QStringLiteral("%1 percent").arg(percent);
}

} // namespace vrell::IndicatorPresentation
