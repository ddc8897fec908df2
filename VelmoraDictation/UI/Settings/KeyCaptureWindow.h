#pragma once

#include "Hotkey/Hotkey.h"

#include <functional>
#include <optional>

class QKeyEvent;

namespace vrell {

// The one key capture of the process: a monitor of the key events sent to
// this application's windows (other applications keep their keys) that
// records the next key in the stored vocabulary. Main thread only.
class KeyCaptureWindow {
public:
    // Called with the captured key, or nothing when Escape cancelled it.
    using Completion = std::function<void(std::optional<Hotkey>)>;

    // The keys a capture may take: any, or only a key pressed with at least
    // one modifier. Where the session binds the dictation key by name, a
    // modifier alone would also fire inside every shortcut that uses it,
    // and a bound key without modifiers never reaches other applications.
    enum class Keys { any, chords };

    // What one key event means to a running capture.
    struct Outcome {
        // A refused key is held back from the window; the capture goes on.
        enum class Kind { passOn, cancel, capture, refuse };
        Kind kind = Kind::passOn;
        Hotkey hotkey;
    };

    // Drops a capture already running (without its completion) and starts
    // one; `completion` runs at most once, after the monitor is removed.
    static void begin(Completion completion, Keys keys = Keys::any);
    // Removes the monitor, when there is one; safe at any time.
    static void end();
    static bool isCapturing();

    // A key press captures the key with the held Command, Option, Control
    // and Shift; Escape cancels; releasing a modifier key alone captures it
    // as a modifier-only key. Keys with no stored code (Fn among them),
    // Caps Lock and pressed modifiers pass on. A key outside `keys` is
    // refused.
    static Outcome outcome(const QKeyEvent &event, Keys keys = Keys::any);

private:
    // Any key, as outcome() has it.
    static Outcome capturedKey(const QKeyEvent &event);
};

} // namespace vrell
