#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QtGlobal>

namespace vrell {

// One global keyboard shortcut: a macOS virtual key code, Core Graphics
// modifier flags, and whether it is a modifier key pressed alone. This is the
// stored value; naming and matching keys belong to the hotkey area.
struct Hotkey {
    quint16 keyCode = 0;
    quint64 modifiers = 0;
    bool isModifierKey = false;

    static Hotkey defaultDictation() { return {58, 0, true}; }
    static Hotkey defaultMeeting() { return {46, 0x140000, false}; }

    // {"keyCode", "modifiers", "isModifierKey"}; decoding requires all three
    // with their types and ranges and throws JsonDecodeError otherwise.
    QByteArray toJsonBytes() const;
    static Hotkey fromJsonBytes(const QByteArray &bytes);

    friend bool operator==(const Hotkey &, const Hotkey &) = default;
};

} // namespace vrell
