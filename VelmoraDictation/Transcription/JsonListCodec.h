#pragma once

#include "JsonReader.h"
#include "JsonWriter.h"
#include "UuidText.h"

#include <QJsonArray>
#include <QList>
#include <QUuid>

// The JSON array form shared by the user's replacement and snippet lists.
namespace vrell::JsonListCodec {

template <typename Entry> QByteArray encode(const QList<Entry> &entries)
{
    QJsonArray array;
    for (const Entry &entry : entries)
        array.append(entry.toJson());
    return JsonWriter::write(array);
}

template <typename Entry> QList<Entry> decode(const QByteArray &bytes)
{
    const QJsonArray array = JsonReader::parseArray(bytes);
    QList<Entry> entries;
    entries.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            throw JsonDecodeError(QStringLiteral("$: every element must be an object"));
        entries.append(Entry::fromJson(element.toObject()));
    }
    return entries;
}

// A required member holding a UUID in its 36-character form.
inline QUuid uuid(const JsonReader &reader, const QString &key)
{
    const auto parsed = UuidText::parse(reader.string(key));
    if (!parsed)
        throw JsonDecodeError(QStringLiteral("%1.%2: expected a UUID").arg(reader.path(), key));
    return *parsed;
}

} // namespace vrell::JsonListCodec
