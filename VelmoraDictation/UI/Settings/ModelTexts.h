#pragma once

#include "RecognitionMode.h"

#include <QString>

namespace vrell::ModelTexts {

// A download's progress (0...1) as a whole percentage, the fraction
// dropped: "42%" for 0.425, "99%" for 0.999.
int wholePercent(double progress);
QString percent(double progress);
// "About 500 MB" for the fast engine, "About 650 MB" for the multilingual one.
QString downloadSize(RecognitionMode mode);

} // namespace vrell::ModelTexts
