#pragma once

#include "Platform/PrivacyProbe.h"

#include <atomic>

namespace vrell::testing {

// Test double: answers what the test sets.
class FakePrivacyProbe final : public PrivacyProbe {
public:
    std::atomic<bool> audioSource = true;
    std::atomic<bool> accessibility = true;

    bool canOpenAudioSource() override { return audioSource; }
    bool canDriveAccessibility() override { return accessibility; }
};

} // namespace vrell::testing
