#pragma once

#include "Keys/KeyVocabulary.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace vrell {

class KeyboardLayout;

// One global keyboard shortcut: a key with modifiers, or a modifier key
// pressed and released alone.
struct Hotkey {
    quint16 keyCode = 0;
    quint64 modifiers = 0;
    bool isModifierKey = false;

    static Hotkey defaultDictation() { return {KeyCode::LeftOption, 0, true}; }
    // Where a modifier alone cannot be heard on its own (Wayland's shortcut
    // portal fires it for either side and inside every chord using it).
    static Hotkey defaultDictationChord() { return {KeyCode::D, ModifierFlag::Control | ModifierFlag::Option, false}; }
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

} // namespace vrell
