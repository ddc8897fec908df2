#pragma once

#include "Hotkey/HotkeyEngine.h"

#include <QObject>
#include <functional>
#include <optional>

namespace vrell {

class Clock;
class DiagnosticsRecorder;
class KeyEventPoster;
class KeyEventSource;
class Permissions;
struct KeyEvent;

// What the dictation controller keeps while the settings screen records a
// new shortcut.
struct ShortcutCaptureState {
    bool isCapturing = false;
    // Listening was on when capture began, so it resumes afterwards.
    bool resumeListening = false;

    friend bool operator==(const ShortcutCaptureState &, const ShortcutCaptureState &) = default;
};

// Listens to the session's keyboard and reports the dictation hotkey's
// actions and presses of the meeting shortcut. Events pass through untouched;
// the application's own synthetic events are ignored. Handling is deferred
// through a scheduler, and generation counters drop input that was scheduled
// before an abort, a restart or a change of the meeting shortcut.
class HotkeyManager final : public QObject {
    Q_OBJECT
public:
    using Scheduler = std::function<void(std::function<void()>)>;

    struct Services {
        KeyEventSource &keyEvents;
        const KeyEventPoster &poster;
        const Permissions &permissions;
        DiagnosticsRecorder &diagnostics;
        const Clock &clock;
    };

    // Without a scheduler, input is handled in a later turn of the event loop.
    HotkeyManager(const Hotkey &hotkey, bool handsFree, Services services, Scheduler scheduleInput = {},
                  QObject *parent = nullptr);
    ~HotkeyManager() override;

    HotkeyEngine engine;
    // Incremented by every abort; the owner may bump it too.
    qint64 inputGeneration = 0;

    const std::optional<Hotkey> &meetingHotkey() const { return m_meetingHotkey; }
    void setMeetingHotkey(const std::optional<Hotkey> &hotkey);

    // (Re)installs the listener; true when it exists and is enabled afterwards.
    bool start();
    // Removes the listener and aborts the session.
    void stop();
    // Ends a held or locked session at once (reporting cancel when one ran)
    // and drops all input already scheduled.
    void abortSession();

    bool hasTap() const;
    bool isTapEnabled() const;
    // Whether the user holds the dictation key, as the listener last heard
    // it, whatever the session made of the press (a refused begin, a reset).
    bool isDictationKeyDown() const { return m_dictationKeyDown; }
    // Tells a listener that hears only bound keys which ones matter now: the
    // engine's hotkey, a usable meeting shortcut, Escape (also with the
    // chord's modifiers) while a session runs.
    // Call after changing the engine from outside.
    void updateBindings();

signals:
    void actionTriggered(vrell::HotkeyAction action);
    void meetingShortcutPressed();
    // The desktop switched the installed listener off or back on by itself.
    void listenerChanged();
    // At once as the key's event arrives, before its action is worked out.
    void dictationKeyDownChanged(bool down);
    // At once as an Escape arrives while a session runs, before its action
    // is worked out: the session ends either way.
    void escapePressed();
    // The listener told the dictation key's release ahead of the release,
    // which will commit the session held unless an Escape comes first.
    void commitAhead();

private:
    void handleTapEvent(const KeyEvent &event);
    void handleInput(quint32 type, quint16 keyCode, quint64 flags, double time, bool allowMeeting);
    bool handleMeetingShortcut(quint16 keyCode, quint64 flags);
    QMap<QString, QString> accessFields() const;
    bool isAccessibilityTrusted() const;
    void noteDictationKey(const KeyEvent &event);
    void setDictationKeyDown(bool down);

    Services m_services;
    Scheduler m_scheduleInput;
    std::optional<Hotkey> m_meetingHotkey;
    qint64 m_meetingInputGeneration = 0;
    std::optional<quint16> m_meetingKeyDown;
    std::optional<quint64> m_lastEscapeTimestamp;
    bool m_dictationKeyDown = false;
    // Lets scheduled work notice that the manager is gone.
    std::shared_ptr<HotkeyManager *> m_alive;
};

} // namespace vrell
