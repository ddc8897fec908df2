#pragma once

#include "Platform/SessionEvents.h"

namespace vrell::testing {

// Test double of the session events: the test emits the signals itself.
class FakeSessionEvents final : public SessionEvents {
public:
    void start() override { ++starts; }

    int starts = 0;
};

} // namespace vrell::testing
