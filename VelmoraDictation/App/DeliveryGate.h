#pragma once

#include "Injection/DictationDestination.h"
#include "Platform/InputWatch.h"

#include <functional>
#include <optional>

namespace vrell {

class Accessibility;
class AuthorizationProvider;
class KeyEventPoster;
class Permissions;
class SettingsStore;
class Workspace;

// Decides whether dictated text may still go where its recording began,
// pasted or typed live, or must wait to be copied because the user acted
// elsewhere, the focus moved or the session lost its permission. Main thread
// only.
class DeliveryGate {
public:
    struct Services {
        const Workspace &workspace;
        const Accessibility &accessibility;
        const Permissions &permissions;
        InputWatch &inputWatch;
        const AuthorizationProvider &authorization;
        // Key downs of the dictation hotkey do not count as acting elsewhere.
        const SettingsStore &settings;
        // Its keys still on their way when the user moves on are dropped.
        KeyEventPoster &keyPoster;
    };

    // While `isRecording`, Escape belongs to the hotkey, not to the destination.
    DeliveryGate(Services services, std::function<bool()> isRecording);
    ~DeliveryGate();
    DeliveryGate(const DeliveryGate &) = delete;
    DeliveryGate &operator=(const DeliveryGate &) = delete;

    // Captures where a recording begins and watches what the user does until close().
    void open();
    void close();

    // Whether the recording began at a caret without a selection, where text can be typed live.
    bool originTakesLiveTyping() const;

    // Whether the words may be pasted now: the same focused element and selection.
    bool allowsPaste() { return allows(false); }
    // Whether live typing may go on: the same focused element, wherever its caret is.
    bool allowsLiveTyping() { return allows(true); }
    // Makes the origin's focused element hold `wanted` where it holds
    // `shown` before its caret, through the element itself.
    TextEditOutcome rewriteAtOrigin(const QString &shown, const QString &wanted) const;
    // Closes the way to the origin for the rest of the recording; keys not
    // yet taken by the desktop would reach wherever the user is now, and are
    // dropped.
    void invalidate();
    // Keys of this recording were dropped so: what they carried did not arrive.
    bool droppedKeys() const { return m_droppedKeys; }
    // The way to the origin was closed, or was never open.
    bool isClosed() const { return !m_destination || m_destination->isInvalidated; }

private:
    bool allows(bool live);
    void handle(const WatchedInput &input);
    // Whether this activation is of the place the recording began in.
    bool isOrigin(const WatchedInput &activation) const;

    Services m_services;
    std::function<bool()> m_isRecording;
    std::optional<DictationDestination> m_destination;
    // The window the session named active as the recording began; empty
    // where it names none.
    QString m_originWindow;
    bool m_watching = false;
    bool m_droppedKeys = false;
};

} // namespace vrell
