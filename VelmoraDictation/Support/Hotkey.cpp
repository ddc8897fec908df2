/*
 * Writes a shortcut as a JSON object and reads it back, checking each number against the width of
 * its field.
 */
#include "Hotkey.h"

#include "JsonReader.h"
#include "JsonWriter.h"

#include <limits>

namespace vrell {
namespace {

template<typename Unsigned>
Unsigned unsignedMember(const JsonReader &reader, const QString &key)
{
    const qint64 value = reader.integer(key);
    // The sign is tested first because -1 cast to quint64 becomes the largest value and would pass
    // for modifiers. For keyCode, 65535 passes and 65536 throws.
    if (value < 0 || quint64(value) > std::numeric_limits<Unsigned>::max())
        throw JsonDecodeError(QStringLiteral("%1.%2: out of range").arg(reader.path(), key));
    return Unsigned(value);
}

} // namespace

QByteArray Hotkey::toJsonBytes() const
{
    return JsonWriter::write(QJsonObject{
        {QStringLiteral("keyCode"), int(keyCode)},
        {QStringLiteral("modifiers"), qint64(modifiers)},
        {QStringLiteral("isModifierKey"), isModifierKey},
    });
}

Hotkey Hotkey::fromJsonBytes(const QByteArray &bytes)
{
    const JsonReader reader = JsonReader::parseObject(bytes);
    return Hotkey{unsignedMember<quint16>(reader, QStringLiteral("keyCode")), unsignedMember<quint64>(reader, QStringLiteral("modifiers")),
                  reader.boolean(QStringLiteral("isModifierKey"))};
}

} // namespace vrell
