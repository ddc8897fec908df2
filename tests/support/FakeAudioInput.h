#pragma once

#include "Platform/AudioInput.h"

#include <vector>

namespace vrell::testing {

// Test double of the sound server's microphone side: a settable source list
// and default, captures that fail on request, and chunks delivered by hand on
// the test's thread.
class FakeAudioInput final : public AudioInput {
public:
    std::optional<std::vector<AudioSourceInfo>> sourceList = std::vector<AudioSourceInfo>{};
    std::optional<QString> defaultSource;
    std::optional<AudioInputError> openError;

    std::optional<std::vector<AudioSourceInfo>> sources() override { return sourceList; }
    std::optional<QString> defaultSourceName() override { return defaultSource; }
    std::unique_ptr<AudioInputStream> openCapture(std::uint32_t sourceIndex, ChunkHandler handler) override;

    // Hands a chunk to the open capture, if any.
    void deliver(const std::vector<float> &samples, std::optional<double> hostTime);

    bool isCapturing() const { return m_handler != nullptr; }
    std::vector<std::uint32_t> openedSources;

private:
    class Stream;
    ChunkHandler m_handler;
};

} // namespace vrell::testing
