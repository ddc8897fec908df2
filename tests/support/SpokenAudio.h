#pragma once

#include <QString>
#include <vector>

namespace vrell::testing {

// `text` spoken by espeak-ng, converted by sox to 16 kHz mono float samples,
// made in `directory` at test time. Empty when the tools are missing.
std::vector<float> spokenSamples(const QString &directory, const QString &text);

} // namespace vrell::testing
