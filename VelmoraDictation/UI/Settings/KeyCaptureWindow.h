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

    // What one key event means to a running capture.
    struct Outcome {
        enum class Kind { passOn, cancel, capture };
        Kind kind = Kind::passOn;
        Hotkey hotkey;
    };

    // Drops a capture already running (without its completion) and starts
    // one; `completion` runs at most once, after the monitor is removed.
    static void begin(Completion completion);
    // Removes the monitor, when there is one; safe at any time.
    static void end();
    static bool isCapturing();

    // A key press captures the key with the held Command, Option, Control
    // and Shift; Escape cancels; releasing a modifier key alone captures it
    // as a modifier-only key. Keys with no stored code (Fn among them),
    // Caps Lock and pressed modifiers pass on.
    static Outcome outcome(const QKeyEvent &event);
};

} // namespace vrell
