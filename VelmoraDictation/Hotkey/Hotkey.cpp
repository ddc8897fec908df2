/*
 * Names hotkeys for display and converts them to and from JSON. A display name is the modifier
 * symbols followed by a key name, which is sought among the fixed names, then in the keyboard
 * layout, and at last made from the code number. Decoding checks ranges before it narrows any
 * value.
 */
#include "Hotkey.h"

#include "Platform/KeyboardLayout.h"

#include "JsonReader.h"
#include "JsonWriter.h"

#include <QHash>
#include <QJsonObject>

namespace vrell {

namespace {

// Built on the first call and kept. The codes follow no order (F1 is 122, F5 is 96), so a range
// calculation could not replace the table.
const QHash<quint16, QString> &functionKeyNames()
{
    static const QHash<quint16, QString> names{
        {122, QStringLiteral("F1")},  {120, QStringLiteral("F2")},  {99, QStringLiteral("F3")},
        {118, QStringLiteral("F4")},  {96, QStringLiteral("F5")},   {97, QStringLiteral("F6")},
        {98, QStringLiteral("F7")},   {100, QStringLiteral("F8")},  {101, QStringLiteral("F9")},
        {109, QStringLiteral("F10")}, {103, QStringLiteral("F11")}, {111, QStringLiteral("F12")},
        {105, QStringLiteral("F13")}, {107, QStringLiteral("F14")}, {113, QStringLiteral("F15")},
        {106, QStringLiteral("F16")}, {64, QStringLiteral("F17")},  {79, QStringLiteral("F18")},
        {80, QStringLiteral("F19")},  {90, QStringLiteral("F20")},
    };
    return names;
}

} // namespace

// Tests the flags in a fixed order, so Control with Command gives "⌃⌘" wherever their bits lie in
// the mask. Other bits add nothing.
QString Hotkey::modifierSymbols(quint64 modifiers)
{
    QString symbols;
    if (modifiers & ModifierFlag::Control)
        symbols += QChar(0x2303);
    if (modifiers & ModifierFlag::Option)
        symbols += QChar(0x2325);
    if (modifiers & ModifierFlag::Shift)
        symbols += QChar(0x21E7);
    if (modifiers & ModifierFlag::Command)
        symbols += QChar(0x2318);
    return symbols;
}

std::optional<QString> Hotkey::fixedKeyName(quint16 keyCode)
{
    switch (keyCode) {
    case KeyCode::Space:
        return QStringLiteral("Space");
    case KeyCode::RightCommand:
        return QStringLiteral("Right ⌘");
    case KeyCode::LeftCommand:
        return QStringLiteral("Left ⌘");
    case KeyCode::LeftShift:
        return QStringLiteral("Left ⇧");
    case KeyCode::LeftOption:
        return QStringLiteral("Left ⌥");
    case KeyCode::LeftControl:
        return QStringLiteral("Left ⌃");
    case KeyCode::RightShift:
        return QStringLiteral("Right ⇧");
    case KeyCode::RightOption:
        return QStringLiteral("Right ⌥");
    case KeyCode::RightControl:
        return QStringLiteral("Right ⌃");
    case KeyCode::Fn:
        return QStringLiteral("fn");
    default:
        break;
    }
    const auto functionKey = functionKeyNames().constFind(keyCode);
    if (functionKey != functionKeyNames().constEnd())
        return *functionKey;
    return std::nullopt;
}

// The fixed names come first so that Space and the modifier keys do not depend on what the layout
// returns. A key without characters still gets a name: code 200 would become "key 200".
QString Hotkey::keyName(quint16 keyCode, const KeyboardLayout &layout)
{
    if (auto fixed = fixedKeyName(keyCode))
        return *fixed;
    const QString characters = layout.characters(keyCode);
    if (!characters.isEmpty())
        return characters.toUpper();
    return QStringLiteral("key %1").arg(keyCode);
}

// The default dictation hotkey has no modifiers, so it shows as "Left ⌥" alone.
QString Hotkey::displayName(const KeyboardLayout &layout) const
{
    return modifierSymbols(modifiers) + keyName(keyCode, layout);
}

// An ordinary chord gives nullopt even when it has modifiers, because its own key sets no flag.
std::optional<quint64> Hotkey::modifierFlag() const
{
    if (!isModifierKey)
        return std::nullopt;
    return modifierFamilyFlag(keyCode);
}

QByteArray Hotkey::toJsonBytes() const
{
    return JsonWriter::write(QJsonObject{
        {QStringLiteral("keyCode"), double(keyCode)},
        // As an integer: a mask beyond the 53 bits of a double would come back changed.
        {QStringLiteral("modifiers"), qint64(modifiers)},
        {QStringLiteral("isModifierKey"), isModifierKey},
    });
}

Hotkey Hotkey::fromJsonBytes(const QByteArray &bytes)
{
    const JsonReader reader = JsonReader::parseObject(bytes);
    const qint64 keyCode = reader.integer(QStringLiteral("keyCode"));
    const qint64 modifiers = reader.integer(QStringLiteral("modifiers"));
    const bool isModifierKey = reader.boolean(QStringLiteral("isModifierKey"));
    // Checked while still 64 bits wide: after the casts below, key code 65536 would turn into 0
    // and modifiers of -1 into a mask with every bit set.
    if (keyCode < 0 || keyCode > 0xFFFF || modifiers < 0)
        throw JsonDecodeError(QStringLiteral("hotkey key code or modifiers out of range"));
    return Hotkey{quint16(keyCode), quint64(modifiers), isModifierKey};
}

} // namespace vrell
