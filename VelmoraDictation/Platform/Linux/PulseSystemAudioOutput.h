#pragma once

#include "Platform/SystemAudioOutput.h"

namespace vrell {

// System audio over libpulse: a record stream on the default sink's monitor,
// with a subscription that notices a new default sink, the sink's removal or
// a change of its format. Each chain has its own connection.
class PulseSystemAudioOutput final : public SystemAudioOutput {
public:
    std::unique_ptr<SystemAudioChain> build(BufferHandler onBuffer, std::function<void()> outputChanged) override;
};

} // namespace vrell
