#pragma once

#include <QString>
#include <functional>

class QObject;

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
    // Presses and releases the key `count` times with `modifiers` held.
    virtual bool postRepeatedKeystroke(quint16 macKeyCode, quint64 modifiers, qsizetype count)
    {
        bool posted = true;
        for (qsizetype index = 0; index < count; ++index)
            posted = postKeystroke(macKeyCode, modifiers) && posted;
        return posted;
    }
    // Types `text` as one key-down/key-up worth of Unicode characters.
    virtual bool postText(const QString &text) = 0;
    // Whether postText() can type this character (one grapheme cluster);
    // what the session's layout lacks has to go another way.
    virtual bool canType(const QString &character) const
    {
        (void)character;
        return true;
    }
    // Whether keys posted while the user holds keys reach the destination as
    // posted. Where the desktop adds the held modifiers to every posted key
    // (and a posted modifier's release ends the user's held chord), nothing
    // is typed until the user lets go.
    virtual bool typesBesideHeldKeys() const { return true; }
    // Drops what was posted but has not reached the desktop yet, but for the
    // releases of keys already pressed: the user pressed keys it would join.
    // True when anything was dropped.
    virtual bool dropUndelivered() { return false; }
    // Runs `done` once every key posted so far has reached the desktop, at
    // once where posting is immediate; never when `context` is gone first.
    virtual void whenDelivered(QObject *context, std::function<void()> done)
    {
        (void)context;
        done();
    }
};

} // namespace vrell
