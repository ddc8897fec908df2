/*
 * Formats a model's download progress and its download size as short texts for display, with the
 * percentage text built on the same rounding as the number.
 */
#include "ModelTexts.h"

#include <cmath>

namespace vrell::ModelTexts {

int wholePercent(double progress)
{
    return static_cast<int>(std::floor(progress * 100));
}

QString percent(double progress)
{
    return QString::number(wholePercent(progress)) + QLatin1Char('%');
}

QString downloadSize(RecognitionMode mode)
{
    return mode == RecognitionMode::Fast ? QStringLiteral("About 500 MB") : QStringLiteral("About 650 MB");
}

} // namespace vrell::ModelTexts
