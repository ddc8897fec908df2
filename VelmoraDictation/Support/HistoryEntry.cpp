/*
 * Builds dictation entries and turns them into JSON objects and back, while JsonListCodec does the
 * same for whole lists.
 */
#include "HistoryEntry.h"

#include "JsonReader.h"
#include "ReferenceDate.h"
#include "Transcription/JsonListCodec.h"
#include "UuidText.h"

namespace vrell {

HistoryEntry HistoryEntry::make(const QString &text, const std::optional<QString> &rawText, double duration,
                                const QDateTime &date)
{
    // A raw text equal to the final one is dropped: "hi" with "hi" stores nothing, "um hi" with
    // "hi" keeps "um hi".
    return HistoryEntry{QUuid::createUuid(), date, text, rawText && *rawText != text ? rawText : std::nullopt,
                        duration};
}

QJsonObject HistoryEntry::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), UuidText::format(id)},
        {QStringLiteral("date"), ReferenceDate::secondsSinceReference(date)},
        {QStringLiteral("text"), text},
        {QStringLiteral("duration"), duration},
    };
    // An absent raw text leaves the key out, and fromJson reads it with optionalString for that
    // reason.
    if (rawText)
        object.insert(QStringLiteral("rawText"), *rawText);
    return object;
}

HistoryEntry HistoryEntry::fromJson(const QJsonObject &object)
{
    const JsonReader reader(object);
    // The values are positional, so they must follow the order in which the struct declares its
    // members.
    return HistoryEntry{
        JsonListCodec::uuid(reader, QStringLiteral("id")),
        ReferenceDate::fromSecondsSinceReference(reader.number(QStringLiteral("date"))),
        reader.string(QStringLiteral("text")),
        reader.optionalString(QStringLiteral("rawText")),
        reader.number(QStringLiteral("duration")),
    };
}

QByteArray HistoryEntry::encodeList(const QList<HistoryEntry> &entries)
{
    return JsonListCodec::encode(entries);
}

QList<HistoryEntry> HistoryEntry::decodeList(const QByteArray &bytes)
{
    return JsonListCodec::decode<HistoryEntry>(bytes);
}

} // namespace vrell
