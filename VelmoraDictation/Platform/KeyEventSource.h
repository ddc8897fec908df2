#pragma once

#include "Clock.h"

#include <QtGlobal>
#include <functional>
#include <optional>

namespace vrell {

// One keyboard event of the login session, in the macOS vocabulary: the type
// (key down 10, key up 11, flags changed 12, or a listener-disabled
// pseudo-event), the virtual key code and the event flags including the
// device-dependent side bits.
struct KeyEvent {
    quint32 type = 0;
    quint16 keyCode = 0;
    quint64 flags = 0;
    // The event's own time stamp, the same for every delivery of one press.
    quint64 timestamp = 0;
    bool isAutorepeat = false;
    // Posted by this application itself (see KeyEventPoster).
    bool isOwnSynthetic = false;
    // When the event reached this process, where the listener notes it
    // before the main thread sees it (a busy main thread must not make a
    // tap read as a hold); otherwise the event counts from its handling.
    std::optional<Clock::MonotonicTime> arrivedAt = std::nullopt;

    friend bool operator==(const KeyEvent &, const KeyEvent &) = default;
};

// A key with exactly these modifiers held (macOS key code and flag bits).
struct KeyChord {
    quint16 keyCode = 0;
    quint64 modifiers = 0;

    friend bool operator==(const KeyChord &, const KeyChord &) = default;
};

// The keys a session that hears only keys bound by name must bind: the
// dictation and meeting shortcuts, and Escape while a dictation runs.
struct BoundKeys {
    std::optional<KeyChord> dictation;
    std::optional<KeyChord> meeting;
    bool cancel = false;
    // Escape binds with these modifiers held as well: those of the dictation
    // chord, which come with an Escape pressed while the chord is down.
    quint64 cancelModifiers = 0;

    friend bool operator==(const BoundKeys &, const BoundKeys &) = default;
};

enum class KeyListenMode { ListenOnly, DefaultPassThrough };

// A session-wide, pass-through listener of key events: it never blocks or
// changes an event.
class KeyEventSource {
public:
    using Handler = std::function<void(const KeyEvent &)>;

    virtual ~KeyEventSource() = default;

    // Whether this session lets the application listen to key events at all.
    virtual bool canListen() const = 0;
    // Starts delivering events to `handler` on the main thread; false when the
    // listener cannot be created in this mode.
    virtual bool install(KeyListenMode mode, Handler handler) = 0;
    virtual void remove() = 0;
    virtual bool isInstalled() const = 0;
    virtual bool isEnabled() const = 0;
    // Switches a listener the system disabled back on; whether it is on now.
    virtual bool reenable() = 0;

    // Whether a modifier pressed alone can be heard as a key of its own.
    virtual bool hearsLoneModifiers() const { return true; }
    // The keys to hear from now on, where the session hears nothing else; a
    // session that hears every key ignores it.
    virtual void bindKeys(const BoundKeys &keys) { (void)keys; }
};

} // namespace vrell
