#pragma once

#include "Platform/PrivacyProbe.h"

namespace vrell {

// PulseAudio (or PipeWire through pipewire-pulse), XTest and the AT-SPI bus.
class LinuxPrivacyProbe final : public PrivacyProbe {
public:
    AudioSourceAccess audioSourceAccess() override;
    bool canDriveAccessibility() override;
};

} // namespace vrell
