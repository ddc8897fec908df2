/*
 * Converts transcripts and live previews to JSON and back. Writing builds a QJsonObject, with
 * segments nested through their own helper, and the byte form only adds JsonWriter or JsonReader
 * around the object form. Both directions spell out the same keys by hand, so a key must change on
 * both sides at once.
 */
#include "Transcription.h"

#include "JsonReader.h"
#include "JsonWriter.h"

#include <QJsonArray>

namespace vrell {
namespace {

QJsonObject segmentToJson(const TranscriptionSegment &segment)
{
    return QJsonObject{
        {QStringLiteral("text"), segment.text},
        {QStringLiteral("start"), segment.start},
        {QStringLiteral("end"), segment.end},
        {QStringLiteral("granularity"), segment.granularity},
    };
}

TranscriptionSegment segmentFromJson(const JsonReader &reader)
{
    // The values are assigned by position, so the reads must follow the member order of
    // TranscriptionSegment. Swapping start and end would still compile.
    return TranscriptionSegment{
        reader.string(QStringLiteral("text")),
        reader.number(QStringLiteral("start")),
        reader.number(QStringLiteral("end")),
        reader.string(QStringLiteral("granularity")),
    };
}

} // namespace

QJsonObject Transcription::toJson() const
{
    QJsonArray segmentArray;
    for (const TranscriptionSegment &segment : segments)
        segmentArray.append(segmentToJson(segment));
    // JSON numbers are doubles, so the float confidence is widened here without loss and narrowed
    // again when read.
    QJsonObject object{
        {QStringLiteral("text"), text},
        {QStringLiteral("confidence"), double(confidence)},
        {QStringLiteral("audioDuration"), audioDuration},
        {QStringLiteral("processingTime"), processingTime},
        {QStringLiteral("segments"), segmentArray},
    };
    // Without a language the key is left out, not written as null.
    if (languageCode)
        object.insert(QStringLiteral("languageCode"), *languageCode);
    return object;
}

Transcription Transcription::fromJson(const QJsonObject &object)
{
    const JsonReader reader(object);
    Transcription transcription;
    transcription.text = reader.string(QStringLiteral("text"));
    transcription.confidence = reader.singlePrecision(QStringLiteral("confidence"));
    transcription.audioDuration = reader.number(QStringLiteral("audioDuration"));
    transcription.processingTime = reader.number(QStringLiteral("processingTime"));
    transcription.segments = reader.objects(QStringLiteral("segments"), segmentFromJson);
    transcription.languageCode = reader.optionalString(QStringLiteral("languageCode"));
    return transcription;
}

QByteArray Transcription::toJsonBytes() const
{
    return JsonWriter::write(toJson());
}

Transcription Transcription::fromJsonBytes(const QByteArray &bytes)
{
    return fromJson(JsonReader::parseObject(bytes).object());
}

QString LiveTranscript::full() const
{
    // "good" and "morning" give "good morning"; the space is added only here, so a single part
    // gets no stray blank.
    if (!confirmed.isEmpty() && !volatileText.isEmpty())
        return confirmed + QLatin1Char(' ') + volatileText;
    // When both parts are empty this returns the empty volatile text.
    return confirmed.isEmpty() ? volatileText : confirmed;
}

QJsonObject LiveTranscript::toJson() const
{
    // The key "volatile" is a C++ keyword, hence the longer name of the member.
    return QJsonObject{
        {QStringLiteral("confirmed"), confirmed},
        {QStringLiteral("volatile"), volatileText},
    };
}

LiveTranscript LiveTranscript::fromJson(const QJsonObject &object)
{
    const JsonReader reader(object);
    return LiveTranscript{reader.string(QStringLiteral("confirmed")), reader.string(QStringLiteral("volatile"))};
}

} // namespace vrell
