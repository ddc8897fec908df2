#pragma once

namespace vrell {

// Where the desktop keeps the programs it starts when the user logs in.
class LoginItemRegistry {
public:
    virtual ~LoginItemRegistry() = default;

    // Both throw when the desktop's records cannot be changed.
    virtual void registerApplication() = 0;
    virtual void unregisterApplication() = 0;
    // Whether the application is registered and will be started.
    virtual bool isRegistered() const = 0;
};

} // namespace vrell
