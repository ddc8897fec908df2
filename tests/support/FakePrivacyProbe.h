#pragma once

#include "Platform/PrivacyProbe.h"

#include <atomic>

namespace vrell::testing {

// Test double: answers what the test sets.
class FakePrivacyProbe final : public PrivacyProbe {
public:
    std::atomic<bool> soundServer = true;
    std::atomic<bool> audioSource = true;
    std::atomic<bool> accessibility = true;

    AudioSourceAccess audioSourceAccess() override
    {
        if (!soundServer)
            return AudioSourceAccess::NoSoundServer;
        return audioSource ? AudioSourceAccess::Opens : AudioSourceAccess::Refused;
    }
    bool canDriveAccessibility() override { return accessibility; }
};

} // namespace vrell::testing
