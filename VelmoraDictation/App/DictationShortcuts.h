#pragma once

#include "Hotkey/HotkeyManager.h"

#include <QObject>
#include <optional>

namespace vrell {

class AuthorizationProvider;
class Clock;
class DiagnosticsRecorder;
class KeyEventPoster;
class KeyEventSource;
class KeyboardLayout;
class Permissions;
class SettingsStore;

// Keeps the dictation and meeting shortcuts listening as the settings name
// them, and holds them off while a new shortcut is captured or an update
// prompt shows. Main thread only.
class DictationShortcuts final : public QObject {
    Q_OBJECT

public:
    struct Services {
        SettingsStore &settings;
        const AuthorizationProvider &authorization;
        KeyEventSource &keyEvents;
        KeyEventPoster &keyPoster;
        const Permissions &permissions;
        const KeyboardLayout &keyboardLayout;
        DiagnosticsRecorder &diagnostics;
        const Clock &clock;
    };

    static inline const QString unavailableMessage = QStringLiteral(
        "macOS isn't allowing the dictation key yet. Enable Velmora Vrell in Accessibility, then retry.");

    // Without a scheduler, key input is handled in a later turn of the event loop.
    DictationShortcuts(Services services, HotkeyManager::Scheduler scheduleInput = {}, QObject *parent = nullptr);

    HotkeyManager &hotkeyManager() { return m_manager; }
    const HotkeyManager &hotkeyManager() const { return m_manager; }

    // Published state; changed() follows every change.
    bool isActive() const { return m_isActive; }
    const std::optional<QString> &error() const { return m_error; }
    const ShortcutCaptureState &capture() const { return m_capture; }

    bool isCapturing() const { return m_capture.isCapturing; }
    bool isUpdatePromptPresented() const { return m_updatePromptPresented; }
    // The key listener is installed and enabled.
    bool isListening() const;

    // Installs the stored hotkey and listens, unless signed out or held off;
    // records what the session allows. True when listening.
    bool start();
    void stop();
    // Drops a half-finished hold or lock and input scheduled before it.
    void resetSession(bool locked = false);
    // Where no modifier alone is heard, keys are bound by name, and a bound
    // key never reaches other applications: only a modifier with a key
    // serves as the dictation key there.
    bool needsChord() const;
    // Ignores a key this session cannot bind exactly.
    void changeHotkey(const Hotkey &hotkey);
    // False when the meeting shortcut would clash with the dictation hotkey.
    bool changeMeetingHotkey(const Hotkey &hotkey);
    // The meeting shortcut is switched on and does not clash.
    bool meetingShortcutIsUsable() const;

    // Holding off; the owner stops listening after beginning either.
    void beginCapture();
    // Listens again when it listened as capture began.
    void endCapture();
    void beginUpdatePrompt();
    void endUpdatePrompt();
    // Sign-out: ends a capture and forgets listening to resume afterwards.
    void forgetResumption();

signals:
    void changed();

private:
    void publishListening(bool active);
    void install(const Hotkey &hotkey);
    void applyMeetingHotkey();
    template <typename Value> void publish(Value &field, Value value);

    Services m_services;
    HotkeyManager m_manager;
    bool m_isActive = false;
    std::optional<QString> m_error;
    ShortcutCaptureState m_capture;
    bool m_updatePromptPresented = false;
    bool m_resumeAfterUpdatePrompt = false;
};

} // namespace vrell
