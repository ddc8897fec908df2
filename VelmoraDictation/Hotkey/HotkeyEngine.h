#pragma once

#include "Hotkey/Hotkey.h"

namespace vrell {

enum class HotkeyAction { Begin, Commit, Cancel, Lock, None };

// "begin", "commit", "cancel", "lock", "none".
QString hotkeyActionName(HotkeyAction action);

// Reads from the device-dependent flag bits whether one side of a modifier
// family is down: true, false, or nullopt when the flags cannot tell.
namespace ModifierEventState {
std::optional<bool> isDown(quint16 keyCode, quint64 flags);
}

// The hold / tap / double-tap state machine of the dictation hotkey. Pure:
// it is fed events with their times and answers with an action.
struct HotkeyEngine {
    static constexpr double holdThreshold = 0.15;
    static constexpr double doubleTapWindow = 0.4;

    HotkeyEngine(Hotkey hotkey, bool handsFreeEnabled)
        : hotkey(hotkey)
        , handsFreeEnabled(handsFreeEnabled)
    {
    }

    HotkeyAction handle(quint32 type, quint16 keyCode, quint64 flags, double time);
    // Whether the hotkey's release at `time` would commit, changing nothing.
    bool releaseCommits(quint16 keyCode, double time) const;

    Hotkey hotkey;
    bool handsFreeEnabled = false;
    bool isHeld = false;
    bool isLocked = false;
    double pressTime = 0;
    double lastTapTime = -1;
    bool modifierKeyDown = false;

    friend bool operator==(const HotkeyEngine &, const HotkeyEngine &) = default;

private:
    HotkeyAction handleKeyDown(quint16 keyCode, quint64 flags, double time);
    HotkeyAction handleKeyUp(quint16 keyCode, double time);
    HotkeyAction handleFlagsChanged(quint16 keyCode, quint64 flags, double time);
    HotkeyAction press(double time);
    HotkeyAction release(double time);
};

} // namespace vrell
