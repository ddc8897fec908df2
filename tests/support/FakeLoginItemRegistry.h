#pragma once

#include "Platform/LoginItemRegistry.h"

#include <stdexcept>

namespace vrell::testing {

// Test double of the desktop's login items: remembers the registration and
// can refuse changes.
class FakeLoginItemRegistry final : public LoginItemRegistry {
public:
    bool registered = false;
    bool refuses = false;
    int changes = 0;

    void registerApplication() override { change(true); }
    void unregisterApplication() override { change(false); }
    bool isRegistered() const override { return registered; }

private:
    void change(bool wanted)
    {
        if (refuses)
            throw std::runtime_error("the desktop refused the change");
        registered = wanted;
        ++changes;
    }
};

} // namespace vrell::testing
