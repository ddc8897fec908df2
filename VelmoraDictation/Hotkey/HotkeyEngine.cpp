/*
 * Turns timed key events into dictation actions. handle() sorts events by type; key-downs lead to
 * press(), key-ups to release(), and modifier changes to either. A press begins a session, a long
 * hold commits on release, a short tap cancels, and a second quick tap locks the session when
 * hands-free is on. While locked, the hotkey itself yields no action, and Escape commits.
 */
#include "HotkeyEngine.h"

namespace vrell {

QString hotkeyActionName(HotkeyAction action)
{
    switch (action) {
    case HotkeyAction::Begin:
        return QStringLiteral("begin");
    case HotkeyAction::Commit:
        return QStringLiteral("commit");
    case HotkeyAction::Cancel:
        return QStringLiteral("cancel");
    case HotkeyAction::Lock:
        return QStringLiteral("lock");
    case HotkeyAction::None:
        break;
    }
    return QStringLiteral("none");
}

namespace ModifierEventState {

namespace {

// One key's bit, and the union of left and right: left Shift is 0x2 out of 0x6.
struct SideBits {
    quint64 own;
    quint64 bothSides;
};

std::optional<SideBits> sideBits(quint16 keyCode)
{
    switch (keyCode) {
    case KeyCode::LeftCommand:
        return SideBits{0x8, 0x18};
    case KeyCode::RightCommand:
        return SideBits{0x10, 0x18};
    case KeyCode::LeftShift:
        return SideBits{0x2, 0x6};
    case KeyCode::RightShift:
        return SideBits{0x4, 0x6};
    case KeyCode::LeftOption:
        return SideBits{0x20, 0x60};
    case KeyCode::RightOption:
        return SideBits{0x40, 0x60};
    case KeyCode::LeftControl:
        return SideBits{0x1, 0x2001};
    case KeyCode::RightControl:
        return SideBits{0x2000, 0x2001};
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<bool> isDown(quint16 keyCode, quint64 flags)
{
    if (keyCode == KeyCode::Fn)
        return (flags & ModifierFlag::SecondaryFn) != 0;
    const auto bits = sideBits(keyCode);
    if (!bits)
        return std::nullopt;
    // A clear family flag means that both sides are up, whatever the side bits say.
    if ((flags & *modifierFamilyFlag(keyCode)) == 0)
        return false;
    // The family is down but no side is named, so the caller has to decide. With only 0x4 set,
    // left Shift would instead be reported as up.
    if ((flags & bits->bothSides) == 0)
        return std::nullopt;
    return (flags & bits->own) != 0;
}

} // namespace ModifierEventState

namespace {

// Times arrive as floating-point seconds; a boundary that is equal on paper
// must not fall outside by a rounding error.
constexpr double timeTolerance = 1e-9;

// Caps Lock is refused even when configured, so handleFlagsChanged() answers None for it.
bool isModifierHotkeyKey(quint16 keyCode)
{
    return keyCode != KeyCode::CapsLock && keyCode >= KeyCode::RightCommand && keyCode <= KeyCode::Fn;
}

} // namespace

HotkeyAction HotkeyEngine::handle(quint32 type, quint16 keyCode, quint64 flags, double time)
{
    switch (type) {
    case KeyEventType::KeyDown:
        return handleKeyDown(keyCode, flags, time);
    case KeyEventType::KeyUp:
        return handleKeyUp(keyCode, time);
    case KeyEventType::FlagsChanged:
        return handleFlagsChanged(keyCode, flags, time);
    default:
        return HotkeyAction::None;
    }
}

HotkeyAction HotkeyEngine::handleKeyDown(quint16 keyCode, quint64 flags, double time)
{
    if (keyCode == KeyCode::Escape) {
        // Clearing isHeld here makes the later release of the hotkey answer None. With no session
        // running, Escape falls through and can itself be the hotkey.
        if (isHeld) {
            const bool wasLocked = isLocked;
            isHeld = false;
            isLocked = false;
            lastTapTime = -1;
            return wasLocked ? HotkeyAction::Commit : HotkeyAction::Cancel;
        }
        if (isLocked) {
            isLocked = false;
            lastTapTime = -1;
            return HotkeyAction::Commit;
        }
    } else if (isHeld) {
        return HotkeyAction::None;
    }
    if (!hotkey.isModifierKey && keyCode == hotkey.keyCode
        && (flags & ModifierFlag::Matched) == (hotkey.modifiers & ModifierFlag::Matched)) {
        return press(time);
    }
    return HotkeyAction::None;
}

HotkeyAction HotkeyEngine::handleKeyUp(quint16 keyCode, double time)
{
    // The modifiers are not looked at: letting go of them first still releases.
    if (hotkey.isModifierKey || keyCode != hotkey.keyCode || !isHeld)
        return HotkeyAction::None;
    return release(time);
}

HotkeyAction HotkeyEngine::handleFlagsChanged(quint16 keyCode, quint64 flags, double time)
{
    if (!hotkey.isModifierKey || keyCode != hotkey.keyCode || !isModifierHotkeyKey(keyCode))
        return HotkeyAction::None;
    // Without side bits the flags cannot tell, so each event flips the belief.
    const bool down = ModifierEventState::isDown(keyCode, flags).value_or(!modifierKeyDown);
    // Stored even when no action follows, since the next event without side bits is judged from
    // it.
    modifierKeyDown = down;
    if (down)
        return isHeld ? HotkeyAction::None : press(time);
    return isHeld ? release(time) : HotkeyAction::None;
}

HotkeyAction HotkeyEngine::press(double time)
{
    // Also set in a locked session, so that the matching release is recognised and yields nothing.
    isHeld = true;
    pressTime = time;
    return isLocked ? HotkeyAction::None : HotkeyAction::Begin;
}

// Repeats the hold test of release() and must stay in step with it, or a commit could be foretold
// that never comes.
bool HotkeyEngine::releaseCommits(quint16 keyCode, double time) const
{
    return !hotkey.isModifierKey && keyCode == hotkey.keyCode && isHeld && !isLocked
        && time - pressTime >= holdThreshold - timeTolerance;
}

HotkeyAction HotkeyEngine::release(double time)
{
    isHeld = false;
    if (isLocked)
        return HotkeyAction::None;
    // Pressed at 10.00 and released at 10.15 commits; released at 10.10 it counts as a tap.
    if (time - pressTime >= holdThreshold - timeTolerance) {
        lastTapTime = -1;
        return HotkeyAction::Commit;
    }
    // Measured from release to release: taps released at 5.00 and 5.35 lock, while a second one at
    // 5.50 cancels and becomes the new first tap. A lastTapTime of -1 means no tap is pending.
    if (handsFreeEnabled && lastTapTime >= 0 && time - lastTapTime <= doubleTapWindow + timeTolerance) {
        isLocked = true;
        lastTapTime = -1;
        return HotkeyAction::Lock;
    }
    lastTapTime = time;
    return HotkeyAction::Cancel;
}

} // namespace vrell
