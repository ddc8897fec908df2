/*
 * Turns meeting records, index entries and their nested parts into JSON and back. Writing goes
 * from a struct through the encode overloads to a QJsonObject, which JsonWriter turns into bytes;
 * reading goes from the bytes to a JsonReader, from which the decode functions pull typed values.
 * Both directions spell the keys out separately, so a key that is renamed or added has to change
 * on both sides or saved data no longer reads back. A value refused here throws JsonDecodeError
 * and ends the whole decoding, so no half-filled struct is returned. The functions share no state
 * and can be called in any order.
 */
#include "MeetingJson.h"

#include "JsonReader.h"
#include "JsonWriter.h"
#include "UuidText.h"

namespace vrell::MeetingJson {
namespace {

// Ends decoding with an error that names the place by the reader's path and the key. It never
// returns, so callers can dereference their optional right after the check that leads here.
[[noreturn]] void refuse(const JsonReader &reader, const QString &key, const char *expectation)
{
    // The three texts are filled in by one arg call, so a "%1" or "%2" inside the path or key is
    // not itself replaced. Path "a" and key "status" with "a meeting status" give "a.status must
    // be a meeting status".
    throw JsonDecodeError(QStringLiteral("%1.%2 must be %3").arg(reader.path(), key, QString::fromLatin1(expectation)));
}

// Shared by single ids and list elements. A value of another JSON type is treated like text that
// does not parse, so both are refused with the same message; the key serves only that message.
QUuid uuidFrom(const QJsonValue &value, const JsonReader &reader, const QString &key)
{
    const auto uuid = value.isString() ? UuidText::parse(value.toString()) : std::nullopt;
    if (!uuid)
        refuse(reader, key, "a UUID text");
    return *uuid;
}

// Takes the raw value from the object: for a missing key this is an undefined value, which is not
// a string, so uuidFrom refuses it just as it does a malformed id.
QUuid uuid(const JsonReader &reader, const QString &key)
{
    return uuidFrom(reader.object().value(key), reader, key);
}

// Keeps order and duplicates; an empty list becomes an empty array and not a missing key.
QJsonArray uuidArray(const QList<QUuid> &ids)
{
    QJsonArray array;
    for (const QUuid &id : ids)
        array.append(UuidText::format(id));
    return array;
}

// One bad element refuses the whole list instead of being skipped, since skipping would silently
// shift or lose references. The error names the list's key, not the position of the element.
QList<QUuid> uuidList(const QJsonArray &array, const JsonReader &reader, const QString &key)
{
    QList<QUuid> ids;
    ids.reserve(array.size());
    for (const QJsonValue &value : array)
        ids.append(uuidFrom(value, reader, key));
    return ids;
}

// An empty inner list is written as [] and keeps its place, so outer positions survive: two lists,
// the first empty, the second with one id, become [[], ["<id>"]].
QJsonArray uuidLists(const QList<QList<QUuid>> &lists)
{
    QJsonArray array;
    for (const QList<QUuid> &ids : lists)
        array.append(uuidArray(ids));
    return array;
}

// Reads the array of arrays that its namesake above writes, with the same number and order of
// inner lists.
QList<QList<QUuid>> uuidLists(const JsonReader &reader, const QString &key)
{
    QList<QList<QUuid>> lists;
    for (const QJsonValue &value : reader.array(key)) {
        // Without this check toArray() would turn a number or a text into an empty array, and
        // wrong data would pass as a list without ids.
        if (!value.isArray())
            refuse(reader, key, "an array of arrays");
        lists.append(uuidList(value.toArray(), reader, key));
    }
    return lists;
}

QStringList strings(const JsonReader &reader, const QString &key)
{
    QStringList texts;
    for (const QJsonValue &value : reader.array(key)) {
        // toString() gives an empty string for a value that is not a string, so [5] would
        // otherwise be read as one empty text.
        if (!value.isString())
            refuse(reader, key, "an array of strings");
        texts.append(value.toString());
    }
    return texts;
}

// An optional without a value leaves its key out; null is never written. An empty string that is
// set is still written as "", so the two cases stay distinct in the JSON. The value must convert
// to QJsonValue by itself, which is why nested structs and enums are inserted by their callers
// after encoding.
template <typename Value> void put(QJsonObject &object, const QString &key, const std::optional<Value> &value)
{
    if (value)
        object.insert(key, *value);
}

// Used for records and index entries alike, both of which keep their status under this key. An
// unknown status text is refused, not replaced by a default.
MeetingStatus status(const JsonReader &reader)
{
    const auto status = MeetingStatuses::fromRawValue(reader.string(QStringLiteral("status")));
    if (!status)
        refuse(reader, QStringLiteral("status"), "a meeting status");
    return *status;
}

// Picks the encode overload by element type, so one template serves segments, action items and
// attendees. Order is kept, and an empty list gives [].
QJsonArray objects(const auto &values)
{
    QJsonArray array;
    for (const auto &value : values)
        array.append(encode(value));
    return array;
}

} // namespace

// Track is stored as its raw text and the id through UuidText, the forms decodeSegment parses
// again. The three optional values are added afterwards, so that they are absent when unset.
QJsonObject encode(const MeetingSegment &segment)
{
    QJsonObject object{
        {QStringLiteral("id"), UuidText::format(segment.id)},
        {QStringLiteral("track"), MeetingTracks::rawValue(segment.track)},
        {QStringLiteral("speakerID"), segment.speakerID},
        {QStringLiteral("start"), segment.start},
        {QStringLiteral("end"), segment.end},
        {QStringLiteral("text"), segment.text},
    };
    put(object, QStringLiteral("rawText"), segment.rawText);
    put(object, QStringLiteral("confidence"), segment.confidence);
    put(object, QStringLiteral("languageCode"), segment.languageCode);
    return object;
}

// The source ids are always written, even as an empty array, because decodeActionItem reads them
// as a required list, unlike owner and due.
QJsonObject encode(const MeetingActionItem &item)
{
    QJsonObject object{
        {QStringLiteral("id"), UuidText::format(item.id)},
        {QStringLiteral("task"), item.task},
        {QStringLiteral("sourceSegmentIDs"), uuidArray(item.sourceSegmentIDs)},
        {QStringLiteral("grounding"), MeetingGroundings::rawValue(item.grounding)},
    };
    put(object, QStringLiteral("owner"), item.owner);
    put(object, QStringLiteral("ownerSpeakerID"), item.ownerSpeakerID);
    put(object, QStringLiteral("due"), item.due);
    return object;
}

// Three of the id fields are flat lists and three are lists of lists; decodeProvenance reads each
// with the matching helper, so changing the shape of one means changing both functions.
QJsonObject encode(const MeetingSummaryProvenance &provenance)
{
    QJsonObject object{
        {QStringLiteral("transcriptSHA256"), provenance.transcriptSHA256},
        {QStringLiteral("promptVersion"), provenance.promptVersion},
        {QStringLiteral("sourceSegmentIDs"), uuidArray(provenance.sourceSegmentIDs)},
        {QStringLiteral("titleSegmentIDs"), uuidArray(provenance.titleSegmentIDs)},
        {QStringLiteral("overviewSegmentIDs"), uuidArray(provenance.overviewSegmentIDs)},
        {QStringLiteral("decisionSegmentIDs"), uuidLists(provenance.decisionSegmentIDs)},
        {QStringLiteral("openQuestionSegmentIDs"), uuidLists(provenance.openQuestionSegmentIDs)},
        {QStringLiteral("reversedSegmentIDs"), uuidLists(provenance.reversedSegmentIDs)},
    };
    put(object, QStringLiteral("language"), provenance.language);
    return object;
}

QJsonObject encode(const MeetingNotes &notes)
{
    QJsonObject object{
        {QStringLiteral("title"), notes.title},
        {QStringLiteral("overview"), notes.overview},
        {QStringLiteral("decisions"), QJsonArray::fromStringList(notes.decisions)},
        {QStringLiteral("actionItems"), objects(notes.actionItems)},
        {QStringLiteral("openQuestions"), QJsonArray::fromStringList(notes.openQuestions)},
        {QStringLiteral("reversed"), QJsonArray::fromStringList(notes.reversed)},
        {QStringLiteral("engine"), notes.engine},
        {QStringLiteral("generatedAt"), notes.generatedAt},
    };
    // Provenance is a struct, so it needs its own encode call and cannot go through put.
    if (notes.provenance)
        object.insert(QStringLiteral("provenance"), encode(*notes.provenance));
    return object;
}

QJsonObject encode(const CalendarAttendee &attendee)
{
    QJsonObject object{
        {QStringLiteral("id"), attendee.id},
        {QStringLiteral("isCurrentUser"), attendee.isCurrentUser},
    };
    put(object, QStringLiteral("name"), attendee.name);
    put(object, QStringLiteral("email"), attendee.email);
    return object;
}

QJsonObject encode(const CalendarEventSnapshot &event)
{
    QJsonObject object{
        {QStringLiteral("id"), event.id},           {QStringLiteral("calendarID"), event.calendarID},
        {QStringLiteral("title"), event.title},     {QStringLiteral("startDate"), event.startDate},
        {QStringLiteral("endDate"), event.endDate}, {QStringLiteral("attendees"), objects(event.attendees)},
    };
    put(object, QStringLiteral("location"), event.location);
    // The fully encoded form percent-encodes what a URL may not contain literally, for example a
    // space in the path as "%20", so that the strict parsing in decodeCalendarEvent accepts the
    // text again.
    if (event.url)
        object.insert(QStringLiteral("url"), event.url->toString(QUrl::FullyEncoded));
    return object;
}

// Gathers the whole record, calendar event, segments and notes included, into one object. Only
// what the struct holds is written, so keys that decodeRecord never asks for do not survive
// reading and saving a record.
QJsonObject encode(const MeetingRecord &record)
{
    // The roster becomes a nested object with the map's keys as JSON keys. Map keys are unique, so
    // no entry overwrites another.
    QJsonObject roster;
    for (auto entry = record.roster.constBegin(); entry != record.roster.constEnd(); ++entry)
        roster.insert(entry.key(), entry.value());
    QJsonObject object{
        {QStringLiteral("id"), UuidText::format(record.id)},
        {QStringLiteral("startedAt"), record.startedAt},
        {QStringLiteral("segments"), objects(record.segments)},
        {QStringLiteral("roster"), roster},
        {QStringLiteral("recordingKept"), record.recordingKept},
        {QStringLiteral("status"), MeetingStatuses::rawValue(record.status)},
        {QStringLiteral("updatedAt"), record.updatedAt},
    };
    put(object, QStringLiteral("endedAt"), record.endedAt);
    put(object, QStringLiteral("detectedApp"), record.detectedApp);
    if (record.calendarLink)
        object.insert(QStringLiteral("calendarLink"), encode(*record.calendarLink));
    if (record.notes)
        object.insert(QStringLiteral("notes"), encode(*record.notes));
    put(object, QStringLiteral("recordingExpiresAt"), record.recordingExpiresAt);
    put(object, QStringLiteral("failureMessage"), record.failureMessage);
    // An enum has to be turned into its raw text first, so put cannot be used here.
    if (record.statusBeforeSummary)
        object.insert(QStringLiteral("statusBeforeSummary"), MeetingStatuses::rawValue(*record.statusBeforeSummary));
    return object;
}

QJsonObject encode(const MeetingIndexEntry &entry)
{
    QJsonObject object{
        {QStringLiteral("id"), UuidText::format(entry.id)},
        {QStringLiteral("title"), entry.title},
        {QStringLiteral("startedAt"), entry.startedAt},
        {QStringLiteral("duration"), entry.duration},
        {QStringLiteral("status"), MeetingStatuses::rawValue(entry.status)},
        {QStringLiteral("recordingKept"), entry.recordingKept},
        {QStringLiteral("updatedAt"), entry.updatedAt},
    };
    put(object, QStringLiteral("endedAt"), entry.endedAt);
    put(object, QStringLiteral("detectedApp"), entry.detectedApp);
    return object;
}

// The values fill the struct by position, so their order must follow its members. Neighbours of
// the same type, such as start and end, could be swapped without a compile error. The same holds
// for the other decoders.
MeetingSegment decodeSegment(const JsonReader &reader)
{
    const auto track = MeetingTracks::fromRawValue(reader.string(QStringLiteral("track")));
    if (!track)
        refuse(reader, QStringLiteral("track"), "a meeting track");
    return MeetingSegment{
        uuid(reader, QStringLiteral("id")),
        *track,
        reader.string(QStringLiteral("speakerID")),
        reader.number(QStringLiteral("start")),
        reader.number(QStringLiteral("end")),
        reader.string(QStringLiteral("text")),
        reader.optionalString(QStringLiteral("rawText")),
        reader.optionalNumber(QStringLiteral("confidence")),
        reader.optionalString(QStringLiteral("languageCode")),
    };
}

// Decoders have distinct names because they all take a JsonReader and overloads cannot differ by
// return type alone. It also lets decodeNotes pass this one by plain name to reader.objects.
MeetingActionItem decodeActionItem(const JsonReader &reader)
{
    const auto grounding = MeetingGroundings::fromRawValue(reader.string(QStringLiteral("grounding")));
    if (!grounding)
        refuse(reader, QStringLiteral("grounding"), "a grounding");
    // The key is needed twice, once to fetch the array and once for the error text of a bad
    // element.
    const QString sources = QStringLiteral("sourceSegmentIDs");
    return MeetingActionItem{
        uuid(reader, QStringLiteral("id")),
        reader.string(QStringLiteral("task")),
        reader.optionalString(QStringLiteral("owner")),
        reader.optionalString(QStringLiteral("ownerSpeakerID")),
        reader.optionalString(QStringLiteral("due")),
        uuidList(reader.array(sources), reader, sources),
        *grounding,
    };
}

// The lambda covers the flat id lists; the nested ones go through uuidLists.
MeetingSummaryProvenance decodeProvenance(const JsonReader &reader)
{
    const auto ids = [&reader](const QString &key) { return uuidList(reader.array(key), reader, key); };
    return MeetingSummaryProvenance{
        reader.string(QStringLiteral("transcriptSHA256")),
        reader.string(QStringLiteral("promptVersion")),
        reader.optionalString(QStringLiteral("language")),
        ids(QStringLiteral("sourceSegmentIDs")),
        ids(QStringLiteral("titleSegmentIDs")),
        ids(QStringLiteral("overviewSegmentIDs")),
        uuidLists(reader, QStringLiteral("decisionSegmentIDs")),
        uuidLists(reader, QStringLiteral("openQuestionSegmentIDs")),
        uuidLists(reader, QStringLiteral("reversedSegmentIDs")),
    };
}

MeetingNotes decodeNotes(const JsonReader &reader)
{
    // Fetched ahead of the braces because the result is used twice there: to test for presence and
    // to give the nested reader to decodeProvenance.
    const auto provenance = reader.optionalObject(QStringLiteral("provenance"));
    return MeetingNotes{
        reader.string(QStringLiteral("title")),
        reader.string(QStringLiteral("overview")),
        strings(reader, QStringLiteral("decisions")),
        reader.objects(QStringLiteral("actionItems"), decodeActionItem),
        strings(reader, QStringLiteral("openQuestions")),
        strings(reader, QStringLiteral("reversed")),
        reader.string(QStringLiteral("engine")),
        reader.number(QStringLiteral("generatedAt")),
        provenance ? std::optional(decodeProvenance(*provenance)) : std::nullopt,
    };
}

CalendarAttendee decodeAttendee(const JsonReader &reader)
{
    return CalendarAttendee{
        reader.string(QStringLiteral("id")),
        reader.optionalString(QStringLiteral("name")),
        reader.optionalString(QStringLiteral("email")),
        reader.boolean(QStringLiteral("isCurrentUser")),
    };
}

CalendarEventSnapshot decodeCalendarEvent(const JsonReader &reader)
{
    // Stays unset when the event has no URL text. Text that is there but empty or not valid under
    // strict parsing refuses the event instead of dropping the URL quietly.
    std::optional<QUrl> url;
    if (const auto text = reader.optionalString(QStringLiteral("url"))) {
        url = QUrl(*text, QUrl::StrictMode);
        if (text->isEmpty() || !url->isValid())
            refuse(reader, QStringLiteral("url"), "a valid URL");
    }
    return CalendarEventSnapshot{
        reader.string(QStringLiteral("id")),
        reader.string(QStringLiteral("calendarID")),
        reader.string(QStringLiteral("title")),
        reader.number(QStringLiteral("startDate")),
        reader.number(QStringLiteral("endDate")),
        reader.objects(QStringLiteral("attendees"), decodeAttendee),
        reader.optionalString(QStringLiteral("location")),
        url,
    };
}

MeetingRecord decodeRecord(const JsonReader &reader)
{
    const JsonReader rosterReader = reader.object(QStringLiteral("roster"));
    QMap<QString, QString> roster;
    // The keys are data here, not fixed names, so they are taken from the object itself, and each
    // value is read as a string through the nested reader.
    for (const QString &key : rosterReader.object().keys())
        roster.insert(key, rosterReader.string(key));
    const auto calendar = reader.optionalObject(QStringLiteral("calendarLink"));
    const auto notes = reader.optionalObject(QStringLiteral("notes"));
    // Handled more leniently than "status": a text that fromRawValue does not know leaves the
    // field unset instead of refusing the record, and the next encode then omits the key.
    const auto beforeSummary = reader.optionalString(QStringLiteral("statusBeforeSummary"));
    return MeetingRecord{
        uuid(reader, QStringLiteral("id")),
        reader.number(QStringLiteral("startedAt")),
        reader.optionalNumber(QStringLiteral("endedAt")),
        reader.optionalString(QStringLiteral("detectedApp")),
        calendar ? std::optional(decodeCalendarEvent(*calendar)) : std::nullopt,
        reader.objects(QStringLiteral("segments"), decodeSegment),
        roster,
        notes ? std::optional(decodeNotes(*notes)) : std::nullopt,
        reader.boolean(QStringLiteral("recordingKept")),
        reader.optionalNumber(QStringLiteral("recordingExpiresAt")),
        status(reader),
        reader.optionalString(QStringLiteral("failureMessage")),
        reader.number(QStringLiteral("updatedAt")),
        beforeSummary ? MeetingStatuses::fromRawValue(*beforeSummary) : std::nullopt,
    };
}

// Duration is taken as stored, not worked out from startedAt and endedAt, of which the latter may
// be absent.
MeetingIndexEntry decodeIndexEntry(const JsonReader &reader)
{
    return MeetingIndexEntry{
        uuid(reader, QStringLiteral("id")),
        reader.string(QStringLiteral("title")),
        reader.number(QStringLiteral("startedAt")),
        reader.optionalNumber(QStringLiteral("endedAt")),
        reader.optionalString(QStringLiteral("detectedApp")),
        reader.number(QStringLiteral("duration")),
        status(reader),
        reader.boolean(QStringLiteral("recordingKept")),
        reader.number(QStringLiteral("updatedAt")),
    };
}

QByteArray recordBytes(const MeetingRecord &record)
{
    return JsonWriter::write(encode(record));
}

// The root must be read as an object. Errors from parsing and from any nested decoder pass through
// to the caller.
MeetingRecord recordFromBytes(const QByteArray &bytes)
{
    return decodeRecord(JsonReader::parseObject(bytes));
}

// The root is a bare array whose elements have the same form as those under "segments" in a
// record, so recordFromBytes cannot read this output. No segments give an empty array.
QByteArray segmentsBytes(const QList<MeetingSegment> &segments)
{
    return JsonWriter::write(objects(segments));
}

} // namespace vrell::MeetingJson
