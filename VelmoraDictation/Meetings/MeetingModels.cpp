/*
 * Gives the meeting values their equality, the texts that stand for their enumerations, and the
 * title, duration and index row derived from a record. Text fields are compared through the
 * textEqual overloads, which all end in Text::nfcEqual, while ids, dates and flags use plain
 * equality. The comparisons nest: a record's reaches its notes, and theirs reaches the action
 * items and the provenance. A field added to a struct must also be added to its operator here, or
 * two values that differ only in that field count as equal.
 */
#include "MeetingModels.h"

#include "TextUtilities.h"

namespace vrell {
namespace {

bool textEqual(const QString &a, const QString &b)
{
    return Text::nfcEqual(a, b);
}

// Two absent texts are equal, but an absent text and a present empty one are not. Once the first
// test holds, checking `a` alone is enough before both are dereferenced.
bool textEqual(const std::optional<QString> &a, const std::optional<QString> &b)
{
    return a.has_value() == b.has_value() && (!a || Text::nfcEqual(*a, *b));
}

// Order counts: the same lines in another sequence are a different list.
bool textEqual(const QStringList &a, const QStringList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype index = 0; index < a.size(); ++index) {
        if (!Text::nfcEqual(a.at(index), b.at(index)))
            return false;
    }
    return true;
}

// With equal sizes, finding each key of `a` in `b` proves that the key sets match, so `b` needs no
// second pass. Keys must match exactly; only the values go through nfcEqual.
bool textEqual(const QMap<QString, QString> &a, const QMap<QString, QString> &b)
{
    if (a.size() != b.size())
        return false;
    for (auto entry = a.constBegin(); entry != a.constEnd(); ++entry) {
        const auto other = b.constFind(entry.key());
        if (other == b.constEnd() || !Text::nfcEqual(entry.value(), other.value()))
            return false;
    }
    return true;
}

// Searches by writing each case out with `rawValue` and comparing, so reading and writing share
// one table of texts. The match is exact and case-sensitive: "Paused" finds nothing and gives
// nullopt.
template <typename Raw> std::optional<Raw> findRaw(const QString &raw, const auto &cases, auto rawValue)
{
    for (const Raw value : cases) {
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace

namespace MeetingStatuses {

// These texts are what fromRawValue accepts, so changing one makes values written with the old
// text unreadable. The null string at the end is reached only by a number that is no enumerator.
QString rawValue(MeetingStatus status)
{
    switch (status) {
    case MeetingStatus::recording:
        return QStringLiteral("recording");
    case MeetingStatus::paused:
        return QStringLiteral("paused");
    case MeetingStatus::transcribing:
        return QStringLiteral("transcribing");
    case MeetingStatus::diarizing:
        return QStringLiteral("diarizing");
    case MeetingStatus::summarizing:
        return QStringLiteral("summarizing");
    case MeetingStatus::completed:
        return QStringLiteral("completed");
    case MeetingStatus::failed:
        return QStringLiteral("failed");
    case MeetingStatus::cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

std::optional<MeetingStatus> fromRawValue(const QString &raw)
{
    return findRaw<MeetingStatus>(raw, all, rawValue);
}

// Relies on the declaration order of the enumeration: summarizing (4) lies below completed (5) and
// counts as in flight, failed (6) does not. A new status must be declared on the correct side of
// `completed`.
bool isInFlight(MeetingStatus status)
{
    return int(status) < int(MeetingStatus::completed);
}

} // namespace MeetingStatuses

namespace MeetingGroundings {

QString rawValue(MeetingGrounding grounding)
{
    switch (grounding) {
    case MeetingGrounding::unchecked:
        return QStringLiteral("unchecked");
    case MeetingGrounding::grounded:
        return QStringLiteral("grounded");
    case MeetingGrounding::unbacked:
        return QStringLiteral("unbacked");
    }
    return {};
}

std::optional<MeetingGrounding> fromRawValue(const QString &raw)
{
    // A new grounding must be added to this list as well as to rawValue, or its text can be
    // written but not read back.
    static constexpr std::array<MeetingGrounding, 3> cases{MeetingGrounding::unchecked, MeetingGrounding::grounded,
                                                           MeetingGrounding::unbacked};
    return findRaw<MeetingGrounding>(raw, cases, rawValue);
}

} // namespace MeetingGroundings

bool operator==(const MeetingActionItem &a, const MeetingActionItem &b)
{
    return a.id == b.id && textEqual(a.task, b.task) && textEqual(a.owner, b.owner)
        && textEqual(a.ownerSpeakerID, b.ownerSpeakerID) && textEqual(a.due, b.due)
        && a.sourceSegmentIDs == b.sourceSegmentIDs && a.grounding == b.grounding;
}

// The id lists are compared in order, inner lists included, so the same ids in another sequence
// make a different provenance.
bool operator==(const MeetingSummaryProvenance &a, const MeetingSummaryProvenance &b)
{
    return textEqual(a.transcriptSHA256, b.transcriptSHA256) && textEqual(a.promptVersion, b.promptVersion)
        && textEqual(a.language, b.language) && a.sourceSegmentIDs == b.sourceSegmentIDs
        && a.titleSegmentIDs == b.titleSegmentIDs && a.overviewSegmentIDs == b.overviewSegmentIDs
        && a.decisionSegmentIDs == b.decisionSegmentIDs && a.openQuestionSegmentIDs == b.openQuestionSegmentIDs
        && a.reversedSegmentIDs == b.reversedSegmentIDs;
}

// Dates are compared as plain doubles, so notes whose generatedAt is not a number are unequal even
// to themselves. The same holds for the dates of events, records and index entries.
bool operator==(const MeetingNotes &a, const MeetingNotes &b)
{
    return textEqual(a.title, b.title) && textEqual(a.overview, b.overview) && textEqual(a.decisions, b.decisions)
        && a.actionItems == b.actionItems && textEqual(a.openQuestions, b.openQuestions)
        && textEqual(a.reversed, b.reversed) && textEqual(a.engine, b.engine) && a.generatedAt == b.generatedAt
        && a.provenance == b.provenance;
}

bool operator==(const CalendarAttendee &a, const CalendarAttendee &b)
{
    return textEqual(a.id, b.id) && textEqual(a.name, b.name) && textEqual(a.email, b.email)
        && a.isCurrentUser == b.isCurrentUser;
}

bool operator==(const CalendarEventSnapshot &a, const CalendarEventSnapshot &b)
{
    return textEqual(a.id, b.id) && textEqual(a.calendarID, b.calendarID) && textEqual(a.title, b.title)
        && a.startDate == b.startDate && a.endDate == b.endDate && a.attendees == b.attendees
        && textEqual(a.location, b.location) && a.url == b.url;
}

// Presence decides, not content: notes with an empty title still win over a linked event and give
// an empty string. Callers that need something visible must handle that themselves.
QString MeetingRecord::title() const
{
    if (notes)
        return notes->title;
    if (calendarLink)
        return calendarLink->title;
    return QStringLiteral("Meeting");
}

// An end date takes precedence over the segments. Without one, all segments are scanned, since the
// last in the list need not end last: ends of 4, 9 and 7 give 9. An end date before the start,
// such as 90 against 100, gives 0 and not -10.
double MeetingRecord::duration() const
{
    double value = 0;
    if (endedAt) {
        value = *endedAt - startedAt;
    } else if (!segments.isEmpty()) {
        value = segments.first().end;
        for (const MeetingSegment &segment : segments) {
            if (segment.end > value)
                value = segment.end;
        }
    }
    // Also turns a value that is not a number into 0.
    return value >= 0 ? value : 0;
}

bool operator==(const MeetingRecord &a, const MeetingRecord &b)
{
    return a.id == b.id && a.startedAt == b.startedAt && a.endedAt == b.endedAt
        && textEqual(a.detectedApp, b.detectedApp) && a.calendarLink == b.calendarLink && a.segments == b.segments
        && textEqual(a.roster, b.roster) && a.notes == b.notes && a.recordingKept == b.recordingKept
        && a.recordingExpiresAt == b.recordingExpiresAt && a.status == b.status
        && textEqual(a.failureMessage, b.failureMessage) && a.updatedAt == b.updatedAt
        && a.statusBeforeSummary == b.statusBeforeSummary;
}

// The initializer is positional and must follow the field order of MeetingIndexEntry. Title and
// duration are computed now and stored, so the entry has to be built again after the record
// changes.
MeetingIndexEntry MeetingIndexEntry::of(const MeetingRecord &record)
{
    return MeetingIndexEntry{record.id,      record.title(),       record.startedAt,
                             record.endedAt, record.detectedApp,   record.duration(),
                             record.status,  record.recordingKept, record.updatedAt};
}

bool operator==(const MeetingIndexEntry &a, const MeetingIndexEntry &b)
{
    return a.id == b.id && textEqual(a.title, b.title) && a.startedAt == b.startedAt && a.endedAt == b.endedAt
        && textEqual(a.detectedApp, b.detectedApp) && a.duration == b.duration && a.status == b.status
        && a.recordingKept == b.recordingKept && a.updatedAt == b.updatedAt;
}

} // namespace vrell
