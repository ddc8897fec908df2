#pragma once

#include <QtGlobal>
#include <optional>

// The keyboard vocabulary that shortcuts are stored in and that the platform
// layer translates: macOS virtual key codes, event-flag bits and event types.
namespace vrell {

// Modifier bits in the macOS event-flag layout, the stored vocabulary of
// shortcuts; the platform layer maps them to X11 modifiers.
namespace ModifierFlag {
inline constexpr quint64 Shift = 0x20000;
inline constexpr quint64 Control = 0x40000;
inline constexpr quint64 Option = 0x80000;
inline constexpr quint64 Command = 0x100000;
inline constexpr quint64 SecondaryFn = 0x800000;
// The only bits that take part in matching and display.
inline constexpr quint64 Matched = Shift | Control | Option | Command;
} // namespace ModifierFlag

// macOS virtual key codes named somewhere in the hotkey logic.
namespace KeyCode {
inline constexpr quint16 V = 9;
inline constexpr quint16 D = 2;
inline constexpr quint16 M = 46;
inline constexpr quint16 Space = 49;
inline constexpr quint16 Delete = 51;
inline constexpr quint16 Escape = 53;
inline constexpr quint16 RightCommand = 54;
inline constexpr quint16 LeftCommand = 55;
inline constexpr quint16 LeftShift = 56;
inline constexpr quint16 CapsLock = 57;
inline constexpr quint16 LeftOption = 58;
inline constexpr quint16 LeftControl = 59;
inline constexpr quint16 RightShift = 60;
inline constexpr quint16 RightOption = 61;
inline constexpr quint16 RightControl = 62;
inline constexpr quint16 Fn = 63;
// Where PC keyboards have Insert.
inline constexpr quint16 Help = 114;
inline constexpr quint16 LeftArrow = 123;
} // namespace KeyCode

// Key event types in the macOS numbering, as key listeners deliver them.
namespace KeyEventType {
inline constexpr quint32 KeyDown = 10;
inline constexpr quint32 KeyUp = 11;
inline constexpr quint32 FlagsChanged = 12;
// Pseudo-events telling that the listener was switched off.
inline constexpr quint32 TapDisabledByTimeout = 0xFFFFFFFE;
inline constexpr quint32 TapDisabledByUserInput = 0xFFFFFFFF;
// A pseudo-event telling that the desktop switched the listener off or back
// on by itself (its service went away or returned).
inline constexpr quint32 ListenerChanged = 0xFFFFFFFD;
// A pseudo-event telling a key's release ahead of the release itself, which
// the listener holds back a moment for news that may still change it (an
// Escape pressed with the key still down).
inline constexpr quint32 KeyUpAhead = 0xFFFFFFFC;
} // namespace KeyEventType

// The flag that either key of a modifier family sets while down.
std::optional<quint64> modifierFamilyFlag(quint16 keyCode);

} // namespace vrell
