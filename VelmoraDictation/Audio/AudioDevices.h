#pragma once

#include "AudioInputDevice.h"

#include <optional>
#include <vector>

namespace vrell {

class AudioInput;

// The microphones the sound server offers and its default one. Monitors of
// outputs are not microphones and are never listed.
class AudioDevices {
public:
    explicit AudioDevices(AudioInput &input);

    // In the server's order; empty when the list cannot be read.
    std::vector<AudioInputDevice> inputDevices() const;
    // The server's default source when it is a listed microphone.
    std::optional<std::uint32_t> defaultInputID() const;
    std::optional<std::uint32_t> deviceID(const QString &uid) const;

private:
    AudioInput &m_input;
};

} // namespace vrell
