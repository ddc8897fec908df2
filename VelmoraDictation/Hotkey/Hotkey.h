#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace vrell {

class KeyboardLayout;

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
} // namespace KeyCode

// One global keyboard shortcut: a key with modifiers, or a modifier key
// pressed and released alone.
struct Hotkey {
    quint16 keyCode = 0;
    quint64 modifiers = 0;
    bool isModifierKey = false;

    static Hotkey defaultDictation() { return {KeyCode::LeftOption, 0, true}; }
    static Hotkey defaultMeeting() { return {KeyCode::M, ModifierFlag::Control | ModifierFlag::Command, false}; }

    // "⌃⌥⇧⌘" symbols of the matched modifiers, then the key's name.
    QString displayName(const KeyboardLayout &layout) const;
    // For a modifier-only hotkey, the flag its key family sets while down.
    std::optional<quint64> modifierFlag() const;

    // The name of one key without modifier symbols, following the layout.
    static QString keyName(quint16 keyCode, const KeyboardLayout &layout);
    // The names that never depend on the layout (modifier keys, Space, F-keys).
    static std::optional<QString> fixedKeyName(quint16 keyCode);
    static QString modifierSymbols(quint64 modifiers);

    // {"keyCode", "modifiers", "isModifierKey"}; decoding requires all three
    // with their types and ranges and throws JsonDecodeError otherwise.
    QByteArray toJsonBytes() const;
    static Hotkey fromJsonBytes(const QByteArray &bytes);

    friend bool operator==(const Hotkey &, const Hotkey &) = default;
};

// The flag that either key of a modifier family sets while down.
std::optional<quint64> modifierFamilyFlag(quint16 keyCode);

} // namespace vrell
