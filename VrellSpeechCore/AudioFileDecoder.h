#pragma once

#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vrell::AudioFileDecoder {

inline constexpr int sampleRate = 16000;

// A file longer than the caller allows, refused before its samples are read.
class TooLong : public std::runtime_error {
public:
    TooLong();
};

// The whole file as 16 kHz mono float samples: channels are averaged into
// one, other rates are resampled. Throws SpeechEngineError, or TooLong when
// the file lasts more than `maxSeconds`.
std::vector<float> decode(const QString &path, std::optional<double> maxSeconds = std::nullopt);

} // namespace vrell::AudioFileDecoder
