#pragma once

#include <QString>

namespace vrell {

// What the current keyboard layout types for a key, so that shortcuts are
// shown with the user's own key caps.
class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;
    // The characters the key produces without modifiers (at most four UTF-16
    // code units), or empty when it produces none. The key is a macOS virtual
    // key code.
    virtual QString characters(quint16 macKeyCode) const = 0;
};

} // namespace vrell
