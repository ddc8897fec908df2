#pragma once

#include "MeetingModels.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

namespace vrell {

class JsonReader;

// The stored JSON form of the meeting values: member names are the field
// names, absent optionals are left out, dates are seconds since 2001-01-01
// UTC, UUIDs upper-case text. Reading is strict: a missing or mistyped
// member, a number that is not finite or an unknown enumeration text makes
// the whole value unreadable (JsonDecodeError). Writing a number that is not
// finite throws std::invalid_argument when the bytes are produced.
namespace MeetingJson {

QJsonObject encode(const MeetingSegment &segment);
QJsonObject encode(const MeetingActionItem &item);
QJsonObject encode(const MeetingSummaryProvenance &provenance);
QJsonObject encode(const MeetingNotes &notes);
QJsonObject encode(const CalendarAttendee &attendee);
QJsonObject encode(const CalendarEventSnapshot &event);
QJsonObject encode(const MeetingRecord &record);
QJsonObject encode(const MeetingIndexEntry &entry);

MeetingSegment decodeSegment(const JsonReader &reader);
MeetingActionItem decodeActionItem(const JsonReader &reader);
MeetingSummaryProvenance decodeProvenance(const JsonReader &reader);
MeetingNotes decodeNotes(const JsonReader &reader);
CalendarAttendee decodeAttendee(const JsonReader &reader);
CalendarEventSnapshot decodeCalendarEvent(const JsonReader &reader);
MeetingRecord decodeRecord(const JsonReader &reader);
MeetingIndexEntry decodeIndexEntry(const JsonReader &reader);

// Compact, deterministic bytes (sorted member names), so equal values give
// equal bytes: the summarizer hashes the segments' form.
QByteArray recordBytes(const MeetingRecord &record);
MeetingRecord recordFromBytes(const QByteArray &bytes);
QByteArray segmentsBytes(const QList<MeetingSegment> &segments);

} // namespace MeetingJson
} // namespace vrell
