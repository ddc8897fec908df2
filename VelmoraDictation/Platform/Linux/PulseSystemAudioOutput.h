#pragma once

#include "Platform/SystemAudioOutput.h"

namespace vrell {

// The other applications' sound over libpulse: one record stream per
// playback stream of another process, each on the monitor of the output it
// plays to and limited to that stream, so our own sound and whatever else
// that output mixes in stay out. A subscription follows playback streams as
// they appear, move and end. Each chain has its own two connections: one
// for the players' audio, one for their news.
class PulseSystemAudioOutput final : public SystemAudioOutput {
public:
    std::unique_ptr<SystemAudioChain> build(SystemAudioHandlers handlers) override;
};

} // namespace vrell
