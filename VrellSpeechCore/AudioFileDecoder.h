#pragma once

#include <QString>
#include <vector>

namespace vrell::AudioFileDecoder {

inline constexpr int sampleRate = 16000;

// The whole file as 16 kHz mono float samples: channels are averaged into
// one, other rates are resampled. Throws SpeechEngineError.
std::vector<float> decode(const QString &path);

} // namespace vrell::AudioFileDecoder
