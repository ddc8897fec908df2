/*
 * Decides which meetings, transcript segments and names are shown, in what order and in what
 * wording. library() filters and sorts the records, and selection() then picks an id from that
 * result, so the list must be computed first. The text searches share contains(), which respects
 * accents, while nameKey() ignores them to spot duplicate names. Nothing is stored between calls.
 */
#include "MeetingPresentation.h"

#include "TextUtilities.h"
#include "UuidText.h"

#include <algorithm>
#include <cmath>

namespace vrell::MeetingPresentation {
namespace {

QString speakerName(const MeetingRecord &record, const QString &speakerID)
{
    // A speaker missing from the roster is shown by the raw id.
    return record.roster.value(speakerID, speakerID);
}

bool matches(const MeetingRecord &record, const QString &query)
{
    // Searches the displayed title, so typing "untitled" finds meetings without one. Speaker names
    // come from the roster alone; a raw speaker id is not matched here, though transcript() does
    // match it for speakers without a name.
    if (contains(title(record), query))
        return true;
    for (const MeetingSegment &segment : record.segments) {
        if (contains(segment.text, query))
            return true;
    }
    for (const QString &name : record.roster) {
        if (contains(name, query))
            return true;
    }
    return record.notes && contains(record.notes->overview, query);
}

} // namespace

bool contains(const QString &text, const QString &query)
{
    // Normalizing after folding makes a precomposed "é" equal to "e" plus a combining accent. "É"
    // thus finds "é", but "e" does not.
    return Text::nfc(Text::caseFolded(text)).contains(Text::nfc(Text::caseFolded(query)));
}

QString nameKey(const QString &name)
{
    // Decomposition splits an accented letter into its base and a separate mark, which the loop
    // drops: "Zoë" and "ZOE" both end as "zoe".
    const QString decomposed = name.normalized(QString::NormalizationForm_D);
    QString bare;
    bare.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            bare.append(c);
    }
    return Text::nfc(Text::caseFolded(bare));
}

QList<MeetingRecord> library(const QList<MeetingRecord> &records, const QString &search)
{
    const QString query = search.trimmed();
    QList<MeetingRecord> listed;
    for (const MeetingRecord &record : records) {
        if (query.isEmpty() || matches(record, query))
            listed.append(record);
    }
    // Breaking ties by id text gives equal start times a fixed order, whatever order the records
    // arrive in.
    std::stable_sort(listed.begin(), listed.end(), [](const MeetingRecord &a, const MeetingRecord &b) {
        if (a.startedAt != b.startedAt)
            return a.startedAt > b.startedAt;
        return UuidText::format(a.id) < UuidText::format(b.id);
    });
    return listed;
}

std::optional<QUuid> selection(const std::optional<QUuid> &current, const QList<MeetingRecord> &listed)
{
    if (current && std::any_of(listed.begin(), listed.end(), [&](const MeetingRecord &r) { return r.id == *current; }))
        return current;
    if (listed.isEmpty())
        return std::nullopt;
    return listed.first().id;
}

QString title(const MeetingRecord &record)
{
    const QString trimmed = record.title().trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Untitled meeting") : trimmed;
}

QString duration(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return QStringLiteral("0:00");
    // Capped at 2^62 before the cast, since converting a double beyond the range of qint64 is
    // undefined. Fractions are cut off, so 59.9 gives "0:59".
    const auto whole = static_cast<qint64>(std::min(seconds, std::ldexp(1.0, 62)));
    if (whole < 3600)
        return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
    // For 3725 seconds: 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, giving "1:02:05".
    return QString::asprintf("%lld:%02lld:%02lld", whole / 3600, (whole / 60) % 60, whole % 60);
}

QList<MeetingSegment> transcript(const MeetingRecord &record, const QString &search)
{
    const QString query = search.trimmed();
    QList<MeetingSegment> kept;
    for (const MeetingSegment &segment : record.segments) {
        if (query.isEmpty() || contains(segment.text, query) || contains(speakerName(record, segment.speakerID), query))
            kept.append(segment);
    }
    // Segments with the same start keep their stored order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const MeetingSegment &a, const MeetingSegment &b) { return a.start < b.start; });
    return kept;
}

QStringList attendeeSuggestions(const MeetingRecord &record)
{
    QStringList names;
    if (!record.calendarLink)
        return names;
    QSet<QString> seen;
    for (const CalendarAttendee &attendee : record.calendarLink->attendees) {
        if (!attendee.name)
            continue;
        const QString name = attendee.name->trimmed();
        if (name.isEmpty())
            continue;
        // The key is used for comparison alone; the list keeps the trimmed name as written, so
        // "Zoë" followed by "zoe" yields just "Zoë".
        const QString key = nameKey(name);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        names.append(name);
    }
    return names;
}

QSet<QUuid> selectedActions(const QSet<QUuid> &selected, const MeetingRecord &record)
{
    QSet<QUuid> kept;
    // Without notes there are no action items, so every selected id is dropped.
    if (!record.notes)
        return kept;
    for (const MeetingActionItem &item : record.notes->actionItems) {
        if (selected.contains(item.id))
            kept.insert(item.id);
    }
    return kept;
}

std::optional<QString> owner(const MeetingActionItem &item, const MeetingRecord &record)
{
    // An item that is not grounded gets no owner, even if it names one. Otherwise the speaker id
    // outranks the free-text owner, and a blank owner counts as none.
    if (item.grounding != MeetingGrounding::grounded)
        return std::nullopt;
    if (item.ownerSpeakerID)
        return speakerName(record, *item.ownerSpeakerID);
    if (item.owner) {
        const QString trimmed = item.owner->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

} // namespace vrell::MeetingPresentation
