#pragma once

#include <QString>
#include <functional>

namespace vrell {

// Something the user did anywhere in the session while a dictation records.
struct WatchedInput {
    enum class Kind { KeyDown, MouseDown, Activation };

    Kind kind = Kind::KeyDown;
    // Key downs: the macOS key code and event flags.
    quint16 keyCode = 0;
    quint64 flags = 0;
    // Posted by this application itself (paste keystroke, live typing).
    bool isOwnSynthetic = false;
    // Aimed at one of this application's non-activating panels (the indicator).
    bool isOnOwnPanel = false;
    // Activations: the process of the application that became frontmost, or
    // 0 where the session cannot name it.
    qint32 processIdentifier = 0;
    // Activations: the window that became active, as the session names
    // windows; empty where it cannot name it.
    QString window{};

    friend bool operator==(const WatchedInput &, const WatchedInput &) = default;
};

// Watches key presses (not modifier keys alone), mouse-button presses and
// switches of the active window, delivering them on the main thread.
class InputWatch {
public:
    using Handler = std::function<void(const WatchedInput &)>;

    virtual ~InputWatch() = default;

    // Replaces any earlier handler.
    virtual void start(Handler handler) = 0;
    virtual void stop() = 0;
    // The window the session last named active, as activations name it;
    // empty where it names none.
    virtual QString activeWindow() const = 0;
};

} // namespace vrell
