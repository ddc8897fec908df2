/*
 * Checks the meeting values on their own, without a store: their raw names, computed title and
 * duration, equality, and their passage to JSON and back. Most cases start from one richly filled
 * record, change a single thing and compare the outcome. Decoding goes through real bytes rather
 * than a JSON object in memory, so the number and text forms on disk are covered as well. Reading
 * is lenient about letter case in ids, nulls and unknown members, but one bad value refuses the
 * whole record.
 */
#include "JsonReader.h"
#include "JsonWriter.h"
#include "MeetingFixtures.h"
#include "Meetings/MeetingJson.h"

#include <QJsonDocument>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

using namespace vrell;
using vrell::testing::completedMeeting;
using vrell::testing::meetingSegment;
using vrell::testing::meetingUuid;

namespace {

// The ids end in letters, so their upper-case and lower-case spellings differ and the tests can
// tell which one was written.
const QUuid meetingID = meetingUuid("6F1C2B3A-0000-4000-8000-00000000000A");
const QUuid segmentID = meetingUuid("6F1C2B3A-0000-4000-8000-00000000000B");
const QUuid itemID = meetingUuid("6F1C2B3A-0000-4000-8000-00000000000C");

// Notes whose single action item points back at segmentID. Just the title varies between callers.
MeetingNotes notes(const QString &title)
{
    MeetingNotes notes;
    notes.title = title;
    notes.overview = QStringLiteral("Overview");
    notes.decisions = {QStringLiteral("Ship"), QStringLiteral("Wait")};
    notes.actionItems = {MeetingActionItem{itemID,
                                           QStringLiteral("Write it"),
                                           std::nullopt,
                                           std::nullopt,
                                           QStringLiteral("Friday"),
                                           {segmentID},
                                           MeetingGrounding::grounded}};
    notes.engine = QStringLiteral("apple-foundation-models");
    // The half second has an exact binary form, so the value can be compared with == after a round
    // trip. The other fractions in these records, .25, 1.5 and 0.75, are chosen alike.
    notes.generatedAt = 800'000'000.5;
    // Filled lists, empty lists and a list with an empty list inside it all occur here, so the
    // round trip covers each shape.
    notes.provenance = MeetingSummaryProvenance{QString(64, QLatin1Char('a')),
                                                QStringLiteral("vrell-meetings-1"),
                                                QStringLiteral("en"),
                                                {segmentID},
                                                {},
                                                {segmentID},
                                                {{segmentID}, {}},
                                                {},
                                                {}};
    return notes;
}

// Fills the optional members that a later test expects to be absent from a bare record.
// statusBeforeSummary stays unset.
MeetingRecord fullRecord()
{
    MeetingRecord record = completedMeeting(meetingID, 800'000'000.25, 800'003'600);
    record.detectedApp = QStringLiteral("us.zoom.xos");
    record.calendarLink = CalendarEventSnapshot{
        QStringLiteral("cal:event:1"),
        QStringLiteral("cal"),
        QStringLiteral("Planning"),
        800'000'000,
        800'003'600,
        {CalendarAttendee{QStringLiteral("mailto:a@example.com"), QStringLiteral("Ada"),
                          QStringLiteral("a@example.com"), true}},
        QStringLiteral("Room 4"),
        QUrl(QStringLiteral("https://example.com/meet")),
    };
    MeetingSegment segment = meetingSegment(segmentID, 1.5, 3, QStringLiteral("Hello"));
    segment.rawText = QStringLiteral("hello");
    segment.confidence = 0.75;
    segment.languageCode = QStringLiteral("en");
    record.segments = {segment};
    record.notes = notes(QStringLiteral("Plans"));
    record.recordingExpiresAt = 800'100'000;
    record.failureMessage = QStringLiteral("A warning");
    return record;
}

QJsonObject recordObject(const MeetingRecord &record)
{
    return MeetingJson::encode(record);
}

// Turns the object into text and parses that again, so a changed object takes the same route as a
// file's bytes.
MeetingRecord decoded(const QJsonObject &object)
{
    return MeetingJson::recordFromBytes(QJsonDocument(object).toJson());
}

} // namespace

TEST(MeetingModelTest, StatusesAndGroundingsReadOnlyTheirExactRawValues)
{
    for (const MeetingStatus status : MeetingStatuses::all) {
        EXPECT_EQ(MeetingStatuses::fromRawValue(MeetingStatuses::rawValue(status)), status);
        // Leans on the numeric order of the enum: values 0 to 4 count as in flight, 5 and above do
        // not. A status inserted among them moves that border.
        EXPECT_EQ(MeetingStatuses::isInFlight(status), int(status) < 5)
            << MeetingStatuses::rawValue(status).toStdString();
    }
    EXPECT_EQ(MeetingStatuses::rawValue(MeetingStatuses::all.at(4)), QStringLiteral("summarizing"));
    // Neither a different case nor a trailing space is forgiven; an unknown text gives an empty
    // optional, not a default status.
    EXPECT_EQ(MeetingStatuses::fromRawValue(QStringLiteral("Completed")), std::nullopt);
    EXPECT_EQ(MeetingStatuses::fromRawValue(QStringLiteral("completed ")), std::nullopt);
    EXPECT_EQ(MeetingGroundings::fromRawValue(QStringLiteral("unbacked")), MeetingGrounding::unbacked);
    EXPECT_EQ(MeetingGroundings::fromRawValue(QStringLiteral("backed")), std::nullopt);
}

TEST(MeetingModelTest, TitleAndDurationFollowTheirFallbacks)
{
    // The title is taken from the notes, then from the calendar event, then from the fixed word.
    // The steps below add the sources from the weakest to the strongest.
    MeetingRecord record = completedMeeting(meetingID, 100, 160);
    EXPECT_EQ(record.title(), QStringLiteral("Meeting"));
    record.calendarLink = CalendarEventSnapshot{};
    record.calendarLink->title = QStringLiteral("Standup");
    EXPECT_EQ(record.title(), QStringLiteral("Standup"));
    // What counts is that notes exist, not that their title has text.
    record.notes = notes(QString());
    EXPECT_EQ(record.title(), QString()) << "empty notes title wins over the calendar's";

    EXPECT_EQ(record.duration(), 60);
    // 99 - 100 would be -1; an end before the start is held at 0.
    record.endedAt = 99;
    EXPECT_EQ(record.duration(), 0);
    record.endedAt.reset();
    EXPECT_EQ(record.duration(), 0);
    // Without an end time the segments decide. The later one ends at 4 and the earlier at 9, so
    // taking the last segment's end would give the wrong answer.
    record.segments = {meetingSegment(segmentID, 0, 9, QStringLiteral("a")),
                       meetingSegment(itemID, 0, 4, QStringLiteral("b"))};
    EXPECT_EQ(record.duration(), 9) << "the largest end, whatever the order";
    record.segments = {meetingSegment(segmentID, 0, -2, QStringLiteral("a"))};
    EXPECT_EQ(record.duration(), 0);
    // A NaN end must come out as 0, because a NaN duration would spread into each later
    // comparison.
    record.endedAt = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(record.duration(), 0);
}

TEST(MeetingModelTest, EqualityUsesCanonicalTextAndOrderedLists)
{
    MeetingRecord a = fullRecord();
    MeetingRecord b = a;
    // The letter e followed by a combining accent, against the single character é: different code
    // units but canonically the same text. A plain string comparison would call the records
    // different.
    b.segments[0].text = QStringLiteral("Cafe\u0301");
    a.segments[0].text = QStringLiteral("Caf\u00e9");
    EXPECT_EQ(a, b);
    // The same decisions in another order are different notes.
    b.notes->decisions = {QStringLiteral("Wait"), QStringLiteral("Ship")};
    EXPECT_NE(a.notes, b.notes);
    b = a;
    // The roster is looked up by key, so the order in which its names were added does not count.
    b.roster = {{QStringLiteral("others"), QStringLiteral("Others")}, {QStringLiteral("you"), QStringLiteral("You")}};
    EXPECT_EQ(a, b);
    b.detectedApp.reset();
    EXPECT_NE(a, b);
    b = a;
    b.segments[0].confidence = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(b.segments.at(0), b.segments.at(0)) << "not-a-number equals nothing";
    // The two zeros have different bits but are equal as numbers, so a bitwise comparison would
    // fail here.
    b.segments[0].confidence = -0.0;
    MeetingRecord c = b;
    c.segments[0].confidence = 0.0;
    EXPECT_EQ(b, c);
}

TEST(MeetingModelTest, RecordRoundTripsWithUpperCaseIdsAndNoAbsentMembers)
{
    const MeetingRecord record = fullRecord();
    const QByteArray bytes = MeetingJson::recordBytes(record);
    EXPECT_EQ(MeetingJson::recordFromBytes(bytes), record);
    // Rewriting a record that was just read must not alter the file, whatever form the first write
    // chose.
    EXPECT_EQ(MeetingJson::recordBytes(MeetingJson::recordFromBytes(bytes)), bytes) << "bytes are stable";
    // These fragments match only compact output, with no space after the colon, and large times
    // written out in digits rather than with an exponent.
    EXPECT_TRUE(bytes.contains("\"id\":\"6F1C2B3A-0000-4000-8000-00000000000A\""));
    EXPECT_TRUE(bytes.contains("\"startedAt\":800000000.25"));
    EXPECT_TRUE(bytes.contains("\"status\":\"completed\""));

    // Unset optionals must be left out, not written as null, and the shorter object must still
    // decode to an equal record.
    MeetingRecord bare = completedMeeting(meetingID, 10, 20);
    bare.endedAt.reset();
    bare.segments = {meetingSegment(segmentID, 0, 1, QStringLiteral("x"))};
    const QJsonObject object = recordObject(bare);
    for (const char *absent :
         {"endedAt", "detectedApp", "calendarLink", "notes", "recordingExpiresAt", "failureMessage"})
        EXPECT_FALSE(object.contains(QLatin1String(absent))) << absent;
    const QJsonObject segment = object.value(QStringLiteral("segments")).toArray().at(0).toObject();
    for (const char *absent : {"rawText", "confidence", "languageCode"})
        EXPECT_FALSE(segment.contains(QLatin1String(absent))) << absent;
    EXPECT_EQ(decoded(object), bare);
}

TEST(MeetingModelTest, ReadingAcceptsLowerCaseIdsNullOptionalsAndIntegers)
{
    QJsonObject object = recordObject(fullRecord());
    object.insert(QStringLiteral("id"), QStringLiteral("6f1c2b3a-0000-4000-8000-00000000000a"));
    object.insert(QStringLiteral("startedAt"), 800000000);
    object.insert(QStringLiteral("detectedApp"), QJsonValue::Null);
    object.insert(QStringLiteral("unknownMember"), 5);
    QJsonObject notesObject = object.value(QStringLiteral("notes")).toObject();
    QJsonArray items = notesObject.value(QStringLiteral("actionItems")).toArray();
    QJsonObject item = items.at(0).toObject();
    // Null and absent mean the same: owner is set to null and ownerSpeakerID is removed, and both
    // must read as unset.
    item.insert(QStringLiteral("owner"), QJsonValue::Null);
    item.remove(QStringLiteral("ownerSpeakerID"));
    // Qt hands out JSON values as copies, so each changed level has to be put back into its
    // parent: item into items, items into the notes, notes into the record.
    items[0] = item;
    notesObject.insert(QStringLiteral("actionItems"), items);
    object.insert(QStringLiteral("notes"), notesObject);

    const MeetingRecord record = decoded(object);
    EXPECT_EQ(record.id, meetingID);
    EXPECT_EQ(record.startedAt, 800000000.0);
    EXPECT_EQ(record.detectedApp, std::nullopt);
    EXPECT_EQ(record.notes->actionItems.at(0).owner, std::nullopt);
    EXPECT_EQ(record.notes->actionItems.at(0).ownerSpeakerID, std::nullopt);
    // The id was read in lower case and is written in upper case again.
    EXPECT_TRUE(MeetingJson::recordBytes(record).contains("\"6F1C2B3A-0000-4000-8000-00000000000A\""));
}

TEST(MeetingModelTest, ReadingRefusesTheWholeRecordForOneBadMember)
{
    const QJsonObject good = recordObject(fullRecord());
    // Each call copies the good object and changes one member, so a refusal can be laid to that
    // member alone.
    const auto with = [&good](const QString &key, const QJsonValue &value) {
        QJsonObject object = good;
        object.insert(key, value);
        return object;
    };
    const auto without = [&good](const QString &key) {
        QJsonObject object = good;
        object.remove(key);
        return object;
    };
    // Faults one level down, inside a segment, an action item and the calendar link. They must
    // refuse the record as a whole instead of dropping the bad part.
    QJsonObject badSegment = good.value(QStringLiteral("segments")).toArray().at(0).toObject();
    badSegment.insert(QStringLiteral("track"), QStringLiteral("them"));
    QJsonObject badItem = good.value(QStringLiteral("notes")).toObject();
    badItem.insert(QStringLiteral("actionItems"), QJsonArray{QJsonObject{{QStringLiteral("id"), 1}}});
    QJsonObject badCalendar = good.value(QStringLiteral("calendarLink")).toObject();
    // Both the space in the host and the percent sign without hex digits break the URL.
    badCalendar.insert(QStringLiteral("url"), QStringLiteral("http://exa mple.com/%zz"));

    const std::vector<std::pair<const char *, QJsonObject>> cases{
        {"unknown status", with(QStringLiteral("status"), QStringLiteral("archived"))},
        {"no roster", without(QStringLiteral("roster"))},
        {"null segments", with(QStringLiteral("segments"), QJsonValue::Null)},
        {"no recordingKept", without(QStringLiteral("recordingKept"))},
        {"id not a UUID", with(QStringLiteral("id"), QStringLiteral("6F1C2B3A-0000-4000-8000"))},
        {"braced id", with(QStringLiteral("id"), QStringLiteral("{6F1C2B3A-0000-4000-8000-00000000000A}"))},
        {"date as text", with(QStringLiteral("startedAt"), QStringLiteral("2026-01-01"))},
        {"roster value not text", with(QStringLiteral("roster"), QJsonObject{{QStringLiteral("you"), 1}})},
        {"one bad segment", with(QStringLiteral("segments"), QJsonArray{badSegment})},
        {"one bad action item", with(QStringLiteral("notes"), badItem)},
        {"invalid URL", with(QStringLiteral("calendarLink"), badCalendar)},
    };
    for (const auto &[name, object] : cases)
        EXPECT_THROW(decoded(object), JsonDecodeError) << name;
    // 1e999 is beyond the range of a double. It is given as raw text because a JSON object built
    // in memory holds numbers as doubles.
    EXPECT_THROW(MeetingJson::recordFromBytes("{\"id\": 1e999}"), JsonDecodeError);
}

TEST(MeetingModelTest, NumbersThatAreNotFiniteCannotBeWritten)
{
    // JSON has no form for NaN or infinity, so writing throws rather than storing a null or a
    // changed number.
    MeetingRecord record = fullRecord();
    record.segments[0].confidence = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(MeetingJson::recordBytes(record), std::invalid_argument);
    // Starts from a fresh record, so the infinite end is the sole cause of the second error,
    // raised when the segments are written on their own.
    record = fullRecord();
    record.segments[0].end = std::numeric_limits<double>::infinity();
    EXPECT_THROW(MeetingJson::segmentsBytes(record.segments), std::invalid_argument);
}

TEST(MeetingModelTest, IndexEntryCopiesTheRecordWithItsComputedValues)
{
    const MeetingRecord record = fullRecord();
    const MeetingIndexEntry entry = MeetingIndexEntry::of(record);
    // Taken from the notes; the calendar event's title, "Planning", loses.
    EXPECT_EQ(entry.title, QStringLiteral("Plans"));
    // 800003600 - 800000000.25 = 3599.75 seconds.
    EXPECT_EQ(entry.duration, 3599.75);
    EXPECT_EQ(entry.detectedApp, record.detectedApp);
    const QJsonObject object = MeetingJson::encode(entry);
    EXPECT_EQ(MeetingJson::decodeIndexEntry(JsonReader(object)), entry);
    // Pins the number of written members, so a member added to the entry has to be considered here
    // too.
    EXPECT_EQ(object.size(), 9);
}
