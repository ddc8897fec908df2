#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace vrell::testing {

// `text` spoken by espeak-ng, converted by sox to 16 kHz mono float samples,
// made in `directory` at test time. Empty when the tools are missing.
// `voice` holds espeak-ng's voice options, such as {"-v", "en-us+f4", "-p", "99"}.
std::vector<float> spokenSamples(const QString &directory, const QString &text, const QStringList &voice = {});

} // namespace vrell::testing
