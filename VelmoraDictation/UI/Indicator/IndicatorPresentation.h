#pragma once

#include <QString>

// How the indicator writes times and levels, on screen and for screen readers.
namespace vrell::IndicatorPresentation {

// Whole seconds in 0...359999; 0 for a value that is not finite.
int seconds(double value);
// "4:05" below an hour, "1:02:03" from an hour on.
QString elapsed(double value);
// "4 minutes, 5 seconds", or "1 hours, 2 minutes, 3 seconds".
QString spokenElapsed(double value);
// "45 percent"; 100 from 1 on, 0 for negative or not finite values.
QString level(float value);

} // namespace vrell::IndicatorPresentation
