#pragma once

#include "Platform/AudioInput.h"

namespace vrell {

// AudioInput over libpulse (also serves PipeWire through pipewire-pulse).
// Each query opens its own short connection; each capture keeps one for its
// life, with the stream's callbacks on that connection's thread.
class PulseAudioInput final : public AudioInput {
public:
    std::optional<std::vector<AudioSourceInfo>> sources() override;
    std::optional<QString> defaultSourceName() override;
    std::unique_ptr<AudioInputStream> openCapture(std::uint32_t sourceIndex, ChunkHandler handler) override;
};

} // namespace vrell
