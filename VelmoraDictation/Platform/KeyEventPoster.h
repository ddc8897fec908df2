#pragma once

#include <QString>

namespace vrell {

// Synthetic keyboard input into the focused application. Every event posted
// here is recognised by this application's own key listener as its own.
class KeyEventPoster {
public:
    virtual ~KeyEventPoster() = default;

    // Whether this session lets the application post key events.
    virtual bool canPost() const = 0;
    // Presses and releases the key (a macOS virtual key code) with exactly
    // `modifiers` (macOS flag bits) held; false when nothing could be posted.
    virtual bool postKeystroke(quint16 macKeyCode, quint64 modifiers) = 0;
    // Types `text` as one key-down/key-up worth of Unicode characters.
    virtual bool postText(const QString &text) = 0;
};

} // namespace vrell
