#pragma once

namespace vrell {

// How long the user has left keyboard and mouse alone.
class InputIdleTime {
public:
    virtual ~InputIdleTime() = default;
    // Seconds since the last key press, mouse click or mouse movement of the
    // login session; 0 when it cannot be told, so the user counts as active.
    virtual double secondsSinceLastInput() const = 0;
};

} // namespace vrell
