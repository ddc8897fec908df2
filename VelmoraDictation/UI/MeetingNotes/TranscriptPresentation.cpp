/*
 * Turns a meeting record into the names, counts and help texts the transcript shows. Speaker ids
 * are the key throughout: speakers collects them from the segments, and displayName and
 * isRenameable look them up in the roster. The two fixed ids below stand apart from the rest, as
 * they can never be renamed.
 */
#include "TranscriptPresentation.h"

#include <QSet>
#include <algorithm>

namespace vrell::TranscriptPresentation {
namespace {

const QString you = QStringLiteral("you");
const QString others = QStringLiteral("others");

} // namespace

QStringList speakers(const MeetingRecord &record)
{
    QSet<QString> seen;
    QStringList ids;
    for (const MeetingSegment &segment : record.segments) {
        // The set makes each id appear once, however many segments it has; the list is what gets
        // sorted.
        if (!seen.contains(segment.speakerID)) {
            seen.insert(segment.speakerID);
            ids.append(segment.speakerID);
        }
    }
    // QString's operator< compares UTF-16 code units, which for the ids
    // used here is code-point order, independent of the locale.
    std::sort(ids.begin(), ids.end());
    return ids;
}

QString displayName(const MeetingRecord &record, const QString &speakerID)
{
    // An id missing from the roster is shown as itself.
    return record.roster.value(speakerID, speakerID);
}

bool isRenameable(const MeetingRecord &record, const QString &speakerID)
{
    return isRenameable(record.roster, speakerID);
}

bool isRenameable(const QMap<QString, QString> &roster, const QString &speakerID)
{
    // The fixed ids are refused even when the roster holds them, and an id outside the roster is
    // refused too.
    return speakerID != you && speakerID != others && roster.contains(speakerID);
}

QString speakerHelp(const QString &speakerID)
{
    return speakerID == you ? QStringLiteral("Your microphone") : QStringLiteral("Voices not separated");
}

QString speakerAccessibleName(const QString &speakerID)
{
    return speakerID == you ? QStringLiteral("You, your microphone") : QStringLiteral("Others, voices not separated");
}

QString matchCount(qsizetype lines)
{
    // Only 1 takes the singular, so 0 gives "0 matches".
    return QStringLiteral("%1 %2").arg(lines).arg(lines == 1 ? QStringLiteral("match") : QStringLiteral("matches"));
}

QString timeAccessibleName(const QString &clock)
{
    return QStringLiteral("At ") + clock;
}

EmptyState emptyState(bool searching, bool live)
{
    // Searching is tested first, so an empty search in a live meeting reports no matches instead
    // of listening.
    if (searching)
        return {QStringLiteral("No matching lines"), QStringLiteral("Try another word or a speaker\u2019s name.")};
    if (live)
        return {QStringLiteral("Listening for speech"),
                QStringLiteral("New lines appear here as recognition finishes on this Mac.")};
    return {QStringLiteral("No transcript yet"), QStringLiteral("No speech was transcribed for this meeting.")};
}

} // namespace vrell::TranscriptPresentation
