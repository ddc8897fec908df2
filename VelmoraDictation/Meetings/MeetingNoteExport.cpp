/*
 * Renders a meeting record as plain text, Markdown, SubRip subtitles or CSV, and pairs the result
 * with a file name and a content type. document() is the entry that picks prose(), subtitles() or
 * csv(); all three take their segments from exportOrder() and their times from milliseconds(), so
 * order and timing agree between formats. Prose and CSV also share metadata() and
 * evidenceSegments(). Those shared helpers return unescaped text, and each format escapes once
 * where it writes: escapedText() for prose, subtitleText() for subtitles, csvCell() for CSV. The
 * record is only read.
 */
#include "MeetingNoteExport.h"

#include "ReferenceDate.h"
#include "TextUtilities.h"
#include "UuidText.h"

#include <QMap>
#include <QMimeDatabase>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace vrell {
namespace MeetingNoteExportFormats {

QString rawValue(MeetingNoteExportFormat format)
{
    switch (format) {
    case MeetingNoteExportFormat::text:
        return QStringLiteral("text");
    case MeetingNoteExportFormat::markdown:
        return QStringLiteral("markdown");
    case MeetingNoteExportFormat::srt:
        return QStringLiteral("srt");
    case MeetingNoteExportFormat::csv:
        return QStringLiteral("csv");
    }
    return {};
}

// The search runs over `all`, so a format left out of that list has a text but cannot be found by
// it.
std::optional<MeetingNoteExportFormat> fromRawValue(const QString &raw)
{
    for (const MeetingNoteExportFormat format : all) {
        if (rawValue(format) == raw)
            return format;
    }
    return std::nullopt;
}

QString fileExtension(MeetingNoteExportFormat format)
{
    switch (format) {
    case MeetingNoteExportFormat::text:
        return QStringLiteral("txt");
    case MeetingNoteExportFormat::markdown:
        return QStringLiteral("md");
    case MeetingNoteExportFormat::srt:
        return QStringLiteral("srt");
    case MeetingNoteExportFormat::csv:
        return QStringLiteral("csv");
    }
    return {};
}

// Text and CSV have fixed types. Markdown and SubRip are looked up by extension in the MIME
// database, so the answer can vary between systems; an unknown extension yields the database's
// default type, which is replaced by text/plain. MatchExtension looks at the name alone, so no
// file called "export.md" has to exist.
QString contentType(MeetingNoteExportFormat format)
{
    const QString plainText = QStringLiteral("text/plain");
    switch (format) {
    case MeetingNoteExportFormat::text:
        return plainText;
    case MeetingNoteExportFormat::csv:
        return QStringLiteral("text/csv");
    case MeetingNoteExportFormat::markdown:
    case MeetingNoteExportFormat::srt: {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("export.") + fileExtension(format),
                                                               QMimeDatabase::MatchExtension);
        return type.isValid() && !type.isDefault() ? type.name() : plainText;
    }
    }
    return plainText;
}

} // namespace MeetingNoteExportFormats

namespace MeetingNoteExport {
namespace {

const QString enDash = QStringLiteral(" \u2013 ");

// Ids are also sorted by this text and, in evidenceSegments(), parsed back from it, so its form
// affects more than the display.
QString idText(const QUuid &id)
{
    return UuidText::format(id);
}

// The pair must go first: replacing lone carriage returns before it would turn one CRLF into two
// line feeds and so add a blank line.
QString normalizedLineEnds(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Treats text made only of whitespace as absent, and returns the trimmed form otherwise.
std::optional<QString> nonempty(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

// Makes text show literally in Markdown: "1. a_b" becomes "1\. a\_b". Line ends are normalized
// before splitting because CRLF is a single grapheme cluster and would miss the line feed branch.
// A line feed gets two spaces in front, which is Markdown's hard line break; without them the
// lines would flow together. Applying this twice would escape the backslashes too.
QString markdownText(const QString &text)
{
    static const QString escaped = QStringLiteral("\\`*_{}[]()#+-.!|");
    QString result;
    for (const QString &character : Text::graphemeClusters(normalizedLineEnds(text))) {
        if (character == QLatin1String("&"))
            result += QStringLiteral("&amp;");
        else if (character == QLatin1String("<"))
            result += QStringLiteral("&lt;");
        else if (character == QLatin1String(">"))
            result += QStringLiteral("&gt;");
        else if (character.size() == 1 && escaped.contains(character.at(0)))
            result += QLatin1Char('\\') + character;
        else if (character == QLatin1String("\n"))
            result += QStringLiteral("  \n");
        else
            result += character;
    }
    return result;
}

QString escapedText(const QString &text, bool markdown)
{
    return markdown ? markdownText(text) : normalizedLineEnds(text);
}

// MeetingRecord::title() may be blank, for instance when the notes have an empty title, so the
// fallback word is applied again after trimming.
QString title(const MeetingRecord &record)
{
    const QString trimmed = record.title().trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Meeting") : trimmed;
}

// A speaker without a roster entry appears under the raw speaker id.
QString speakerName(const MeetingSegment &segment, const MeetingRecord &record)
{
    const auto found = record.roster.constFind(segment.speakerID);
    return found == record.roster.constEnd() ? segment.speakerID : found.value();
}

// For a segment from 65.5 to 70 seconds this gives 00:01:05.500 and 00:01:10.000 with the dash
// between them.
QString timingText(const MeetingSegment &segment)
{
    const auto times = milliseconds(segment);
    if (!times)
        return QStringLiteral("Timing unavailable: invalid range");
    return clock(times->first, QStringLiteral(".")) + enDash + clock(times->second, QStringLiteral("."));
}

// An absent raw text counts as no difference, so callers may dereference it whenever this returns
// true.
bool textsDiffer(const std::optional<QString> &raw, const QString &text)
{
    return raw && !Text::nfcEqual(*raw, text);
}

int compareTexts(const QString &a, const QString &b)
{
    return Text::compareCodePoints(Text::nfc(a), Text::nfc(b));
}

// Maps times that are negative or not finite to infinity, which puts them last. It also keeps NaN
// out of the comparison, where it would break the strict weak ordering std::stable_sort requires.
// Starts of 5, NaN, -1 and 2 sort as 2, 5 and then the other two, which tie here and are decided
// by their ends.
double sortKey(double time)
{
    return std::isfinite(time) && time >= 0 ? time : std::numeric_limits<double>::infinity();
}

// Each further key is used only when the earlier ones tie, so the order follows from the segments'
// content and not from their stored positions. An absent raw text sorts like an empty one.
bool segmentPrecedes(const MeetingSegment &a, const MeetingSegment &b)
{
    if (sortKey(a.start) != sortKey(b.start))
        return sortKey(a.start) < sortKey(b.start);
    if (sortKey(a.end) != sortKey(b.end))
        return sortKey(a.end) < sortKey(b.end);
    if (a.id != b.id)
        return idText(a.id) < idText(b.id);
    if (const int order = compareTexts(a.speakerID, b.speakerID))
        return order < 0;
    if (const int order = compareTexts(a.text, b.text))
        return order < 0;
    return compareTexts(a.rawText.value_or(QString()), b.rawText.value_or(QString())) < 0;
}

using Evidence = QList<std::pair<QUuid, std::optional<MeetingSegment>>>;

// Lists the item's sources in export order, followed by ids with no segment in the record, which
// carry nullopt. For sources C, A, C, X and a transcript running A, C, the result is A, C, X.
Evidence evidenceSegments(const MeetingActionItem &item, const MeetingRecord &record)
{
    QSet<QUuid> wanted(item.sourceSegmentIDs.cbegin(), item.sourceSegmentIDs.cend());
    Evidence evidence;
    for (const MeetingSegment &segment : exportOrder(record)) {
        // remove() succeeds once per id, so repeated source ids, or two segments sharing an id,
        // still give one entry. Whatever stays in the set was not found.
        if (wanted.remove(segment.id))
            evidence.append({segment.id, segment});
    }
    QStringList missing;
    for (const QUuid &id : std::as_const(wanted))
        missing.append(idText(id));
    // QSet has no fixed iteration order; without the sort, the same record could export its
    // missing ids in a different order each time.
    missing.sort();
    // The parse result is dereferenced unchecked, which relies on UuidText::parse accepting what
    // UuidText::format wrote.
    for (const QString &id : std::as_const(missing))
        evidence.append({*UuidText::parse(id), std::nullopt});
    return evidence;
}

// The pairs appear in the output in this order. Optional facts are left out rather than written
// blank. Values are unescaped because prose and CSV treat them differently.
QList<std::pair<QString, QString>> metadata(const MeetingRecord &record)
{
    QList<std::pair<QString, QString>> pairs{
        {QStringLiteral("Meeting ID"), idText(record.id)},
        {QStringLiteral("Started"), dateText(record.startedAt)},
        {QStringLiteral("Status"), MeetingStatuses::rawValue(record.status)},
        {QStringLiteral("Timing"), QStringLiteral("Seconds from meeting start; pause gaps preserved.")},
    };
    if (record.endedAt)
        pairs.append({QStringLiteral("Ended"), dateText(*record.endedAt)});
    if (const auto app = nonempty(record.detectedApp))
        pairs.append({QStringLiteral("App"), *app});
    if (const auto &event = record.calendarLink) {
        pairs.append({QStringLiteral("Calendar event"), event->title});
        pairs.append({QStringLiteral("Calendar event ID"), event->id});
        pairs.append({QStringLiteral("Calendar time"), dateText(event->startDate) + enDash + dateText(event->endDate)});
        if (!event->attendees.isEmpty()) {
            QStringList names;
            // Falls from name to email to id, and a blank name or email counts as missing, so an
            // attendee named "  " is listed by email.
            for (const CalendarAttendee &attendee : event->attendees)
                names.append(nonempty(attendee.name).value_or(nonempty(attendee.email).value_or(attendee.id)));
            pairs.append({QStringLiteral("Calendar attendee suggestions"), names.join(QStringLiteral(", "))});
        }
    }
    return pairs;
}

// `position` counts from 0 and is printed from 1. In Markdown the lines are joined with hard
// breaks, since plain line feeds would merge them into one paragraph.
QString actionItemBlock(const MeetingActionItem &item, qsizetype position, const MeetingRecord &record, bool markdown)
{
    QStringList lines{
        QString::number(position + 1) + QStringLiteral(". ") + escapedText(item.task, markdown),
        QStringLiteral("Action ID: ") + idText(item.id),
        QStringLiteral("Owner: ")
            + escapedText(ownerDisplayName(item, record).value_or(QStringLiteral("Unassigned")), markdown),
        QStringLiteral("Grounding: ") + MeetingGroundings::rawValue(item.grounding),
    };
    if (const auto due = nonempty(item.due))
        lines.append(QStringLiteral("Due (as stated): ") + escapedText(*due, markdown));
    // evidenceText() returns plain text, so this is its only escaping, which also turns the line
    // feeds between sources into hard breaks.
    lines.append(QStringLiteral("Evidence:\n") + escapedText(evidenceText(item, record), markdown));
    return lines.join(markdown ? QStringLiteral("  \n") : QStringLiteral("\n"));
}

// The segment id is printed so that the evidence lines of an action item, which name the same id,
// can be matched to this entry. The original wording follows only when it differs from the current
// text.
QString transcriptEntry(const MeetingSegment &segment, const MeetingRecord &record, bool markdown)
{
    QString entry = QLatin1Char('[') + timingText(segment) + QStringLiteral("] ")
        + escapedText(speakerName(segment, record), markdown) + QStringLiteral(" (source ") + idText(segment.id)
        + QStringLiteral(")\n") + escapedText(segment.text, markdown);
    if (textsDiffer(segment.rawText, segment.text))
        entry += QStringLiteral("\nOriginal transcript: ") + escapedText(*segment.rawText, markdown);
    return entry;
}

// Drops blank lines because an empty line ends a cue in SubRip. Text that is only whitespace
// therefore comes back empty, which subtitles() uses to skip the segment.
QString subtitleText(const QString &text)
{
    QStringList lines;
    for (const QString &line : normalizedLineEnds(text).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    QString joined = lines.join(QLatin1Char('\n'));
    // The ampersand goes first; otherwise the ones introduced by the next two replacements would
    // be escaped again.
    joined.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    joined.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    joined.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return joined;
}

// Works on integers only, so no rounding and no decimal comma from a locale can enter: 65500
// becomes "65.500". It expects a value that is not negative, as milliseconds() supplies.
QString seconds(qint64 milliseconds)
{
    return QString::asprintf("%lld.%03lld", static_cast<long long>(milliseconds / 1000),
                             static_cast<long long>(milliseconds % 1000));
}

using CsvRow = QMap<QString, QString>;

// Leaves out the "kind" column, which each caller must set. A segment with invalid times gets no
// start or end cell, only the "invalid" mark, so its text is still exported.
CsvRow segmentColumns(const MeetingSegment &segment, const MeetingRecord &record)
{
    CsvRow row{
        {QStringLiteral("id"), idText(segment.id)},
        {QStringLiteral("speaker_id"), segment.speakerID},
        {QStringLiteral("speaker"), speakerName(segment, record)},
        {QStringLiteral("text"), segment.text},
    };
    if (const auto times = milliseconds(segment)) {
        row.insert(QStringLiteral("start_seconds"), seconds(times->first));
        row.insert(QStringLiteral("end_seconds"), seconds(times->second));
        row.insert(QStringLiteral("timing"), QStringLiteral("session_relative"));
    } else {
        row.insert(QStringLiteral("timing"), QStringLiteral("invalid"));
    }
    return row;
}

// A cell a spreadsheet would run as a formula gets an apostrophe in front.
QString csvCell(const QString &cell)
{
    static const QString formulaStarts = QStringLiteral("=+-@");
    // The test uses the trimmed text so that leading spaces do not hide the sign, but the
    // apostrophe goes before the untouched cell: " =A1" becomes "' =A1". Text that merely begins
    // with a minus, such as "-5", gets one too.
    const QString trimmed = cell.trimmed();
    QString guarded = !trimmed.isEmpty() && formulaStarts.contains(trimmed.at(0)) ? QLatin1Char('\'') + cell : cell;
    // Inner quotes are doubled before the outer ones are added, so commas, quotes and line breaks
    // stay within a single cell.
    guarded.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + guarded + QLatin1Char('"');
}

// Besides path separators and wildcard characters, this covers control characters and invisible
// format characters such as the zero-width joiner.
bool isForbiddenInFileName(char32_t scalar)
{
    const QChar::Category category = QChar::category(scalar);
    return category == QChar::Other_Control || category == QChar::Other_Format
        || std::u32string_view(U"/\\:<>\"|?*").find(scalar) != std::u32string_view::npos;
}

QString fileNameTitle(const MeetingRecord &record)
{
    QString cleaned;
    // Goes by code points, so a character stored as a surrogate pair is judged and copied whole.
    for (const char32_t scalar : title(record).toUcs4()) {
        if (isForbiddenInFileName(scalar))
            cleaned += QLatin1Char('-');
        else
            cleaned += QString::fromUcs4(&scalar, 1);
    }
    QString kept;
    qsizetype bytes = 0;
    // The limit is 180 UTF-8 bytes, not characters, and the cut falls between grapheme clusters so
    // that no accent or joined symbol is split. A title of 100 two-byte letters keeps 90.
    for (const QString &character : Text::graphemeClusters(cleaned)) {
        bytes += character.toUtf8().size();
        if (bytes > 180)
            break;
        kept += character;
    }
    // Trimming comes after the cut because shortening can leave a space or dash at the new end.
    const auto isTrimmed = [](QChar character) {
        return character.isSpace() || character == QLatin1Char('.') || character == QLatin1Char('-');
    };
    qsizetype begin = 0;
    qsizetype end = kept.size();
    while (begin < end && isTrimmed(kept.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(kept.at(end - 1)))
        --end;
    const QString trimmed = kept.mid(begin, end - begin);
    return trimmed.isEmpty() ? QStringLiteral("Meeting") : trimmed;
}

} // namespace

// The trailing Z is a quoted literal, not a computed offset, so the date-time from ReferenceDate
// has to be in UTC. filename() takes the first ten characters as the day, so the pattern must keep
// the date in front.
QString dateText(double secondsSinceReference)
{
    if (!std::isfinite(secondsSinceReference))
        return QStringLiteral("Unavailable");
    return ReferenceDate::fromSecondsSinceReference(secondsSinceReference)
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

// Prose passes a point as the separator and SubRip a comma: 3725040 with a comma gives
// 01:02:05,040. Hours are not wrapped at 24 and grow past two digits when needed.
QString clock(qint64 milliseconds, const QString &separator)
{
    return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(milliseconds / 3'600'000),
                             static_cast<long long>(milliseconds / 60'000 % 60),
                             static_cast<long long>(milliseconds / 1000 % 60))
        + separator + QString::asprintf("%03lld", static_cast<long long>(milliseconds % 1000));
}

// Accepts only 0 <= start < end <= 9e12 seconds. The upper bound keeps the product with 1000
// within qint64 before llround, and the start is bounded through the end. Both values are rounded
// separately, so a very short segment can come out with equal times: 1.0001 to 1.0004 gives 1000
// and 1000.
std::optional<std::pair<qint64, qint64>> milliseconds(const MeetingSegment &segment)
{
    if (!std::isfinite(segment.start) || !(segment.start >= 0) || !std::isfinite(segment.end) || !(segment.end <= 9e12)
        || !(segment.start < segment.end))
        return std::nullopt;
    return std::pair{qint64(std::llround(segment.start * 1000)), qint64(std::llround(segment.end * 1000))};
}

// Sorts a copy, so the record keeps its stored order. Segments equal in every compared key stay in
// that stored order. The sort runs again on each call, including once per action item through
// evidenceSegments().
QList<MeetingSegment> exportOrder(const MeetingRecord &record)
{
    QList<MeetingSegment> ordered = record.segments;
    std::stable_sort(ordered.begin(), ordered.end(), segmentPrecedes);
    return ordered;
}

// A speaker id wins over the free owner text and is shown by its roster name, or as the trimmed id
// if the roster lacks it. With both blank the result is nullopt, and the caller picks the wording:
// "Unassigned" in prose, an empty cell in CSV.
std::optional<QString> ownerDisplayName(const MeetingActionItem &item, const MeetingRecord &record)
{
    if (const auto speaker = nonempty(item.ownerSpeakerID))
        return record.roster.value(*speaker, *speaker);
    return nonempty(item.owner);
}

// Line ends are normalized but nothing is escaped; actionItemBlock() does that for the whole text.
// A source missing from the transcript still gets a line, so the reader sees that it was cited.
QString evidenceText(const MeetingActionItem &item, const MeetingRecord &record)
{
    const Evidence evidence = evidenceSegments(item, record);
    if (evidence.isEmpty())
        return QStringLiteral("No source segments supplied.");
    QStringList lines;
    for (const auto &[id, segment] : evidence) {
        if (segment) {
            lines.append(QLatin1Char('[') + timingText(*segment) + QStringLiteral("] ") + speakerName(*segment, record)
                         + QStringLiteral(" (source ") + idText(id) + QStringLiteral("): ")
                         + normalizedLineEnds(segment->text));
        } else {
            lines.append(QStringLiteral("Source ") + idText(id) + QStringLiteral(": unavailable in this transcript."));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Collects the sections as blocks and joins them with blank lines, so a block must not bring its
// own outer spacing. Both variants share this layout and differ only in headings, escaping and
// line breaks.
QString prose(const MeetingRecord &record, bool markdown)
{
    const QString lineSeparator = markdown ? QStringLiteral("  \n") : QStringLiteral("\n");
    const auto heading = [markdown](const QString &word) { return markdown ? QStringLiteral("## ") + word : word; };
    QStringList blocks;
    blocks.append(markdown ? QStringLiteral("# ") + markdownText(title(record)) : normalizedLineEnds(title(record)));
    QStringList metadataLines;
    for (const auto &[label, value] : metadata(record))
        metadataLines.append(label + QStringLiteral(": ") + escapedText(value, markdown));
    blocks.append(metadataLines.join(lineSeparator));

    if (!record.notes) {
        blocks.append(QStringLiteral("Summary: not generated. The transcript is available below."));
    } else {
        const MeetingNotes &notes = *record.notes;
        blocks.append(heading(QStringLiteral("Summary")) + QStringLiteral("\n\n")
                      + escapedText(notes.overview, markdown));
        blocks.append(QStringLiteral("Summary engine: ") + escapedText(notes.engine, markdown) + lineSeparator
                      + QStringLiteral("Generated: ") + dateText(notes.generatedAt));
        // Holds pointers to the lists inside `notes`, which avoids copying them and is valid as
        // long as the record lives.
        const std::array<std::pair<QString, const QStringList *>, 3> lists{{
            {QStringLiteral("Decisions"), &notes.decisions},
            {QStringLiteral("Open questions"), &notes.openQuestions},
            {QStringLiteral("Changed or rejected plans"), &notes.reversed},
        }};
        for (const auto &[word, items] : lists) {
            // An empty list drops its heading as well.
            if (items->isEmpty())
                continue;
            QStringList lines;
            for (const QString &item : *items)
                lines.append(QStringLiteral("- ") + escapedText(item, markdown));
            blocks.append(heading(word) + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')));
        }
        if (!notes.actionItems.isEmpty()) {
            QStringList items;
            for (qsizetype index = 0; index < notes.actionItems.size(); ++index)
                items.append(actionItemBlock(notes.actionItems.at(index), index, record, markdown));
            blocks.append(heading(QStringLiteral("Action items")) + QStringLiteral("\n\n")
                          + items.join(QStringLiteral("\n\n")));
        }
    }

    QStringList entries;
    for (const MeetingSegment &segment : exportOrder(record))
        entries.append(transcriptEntry(segment, record, markdown));
    // The transcript section is written even when there are no segments, with a sentence in their
    // place.
    blocks.append(
        heading(QStringLiteral("Transcript")) + QStringLiteral("\n\n")
        + (entries.isEmpty() ? QStringLiteral("No transcript segments.") : entries.join(QStringLiteral("\n\n"))));
    return blocks.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
}

QString subtitles(const MeetingRecord &record)
{
    QStringList cues;
    for (const MeetingSegment &segment : exportOrder(record)) {
        const auto times = milliseconds(segment);
        // The second test is needed although milliseconds() requires start < end, because rounding
        // can make both equal, and such a cue would have no length.
        if (!times || !(times->first < times->second))
            continue;
        const QString text = subtitleText(segment.text);
        if (text.isEmpty())
            continue;
        QString speaker = subtitleText(speakerName(segment, record));
        // The name shares a line with the start of the text, so line feeds left by subtitleText()
        // become spaces.
        speaker.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // Numbering from the cues written so far, not from the segment index, leaves no gaps when
        // segments are skipped.
        cues.append(QString::number(cues.size() + 1) + QLatin1Char('\n') + clock(times->first, QStringLiteral(","))
                    + QStringLiteral(" --> ") + clock(times->second, QStringLiteral(",")) + QLatin1Char('\n') + speaker
                    + QStringLiteral(": ") + text);
    }
    // Without any cue the result is empty rather than a single line feed.
    return cues.isEmpty() ? QString() : cues.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
}

// Builds all rows first, starting with the column names, and quotes them at the end. The rows run
// from metadata through the summary and action items, each item followed by its evidence, to the
// transcript; "kind" tells them apart and "parent_id" links dependent rows.
QString csv(const MeetingRecord &record)
{
    QList<QStringList> rows{csvColumns};
    // Puts the cells in column order whatever order the row was filled in. A missing key becomes
    // an empty cell, and a key not in csvColumns is dropped silently, so a new column must be
    // added there too.
    const auto append = [&rows](const CsvRow &row) {
        QStringList cells;
        for (const QString &column : csvColumns)
            cells.append(row.value(column));
        rows.append(cells);
    };
    for (const auto &[label, value] : metadata(record))
        append({{QStringLiteral("kind"), QStringLiteral("metadata")},
                {QStringLiteral("id"), label},
                {QStringLiteral("text"), value}});
    // metadata() does not include the title, since prose shows it as the heading, so it gets a row
    // of its own here.
    append({{QStringLiteral("kind"), QStringLiteral("metadata")},
            {QStringLiteral("id"), QStringLiteral("Title")},
            {QStringLiteral("text"), title(record)}});

    if (!record.notes) {
        append({{QStringLiteral("kind"), QStringLiteral("summary_status")},
                {QStringLiteral("text"), QStringLiteral("not_generated")}});
    } else {
        const MeetingNotes &notes = *record.notes;
        const CsvRow provenance{{QStringLiteral("engine"), notes.engine},
                                {QStringLiteral("generated_at"), dateText(notes.generatedAt)}};
        // Adds engine and generation date to rows drawn from the notes, without overwriting cells
        // the row already has. The row is taken by value so it can be filled in here.
        const auto noteRow = [&](CsvRow row) {
            for (auto cell = provenance.constBegin(); cell != provenance.constEnd(); ++cell) {
                if (!row.contains(cell.key()))
                    row.insert(cell.key(), cell.value());
            }
            append(row);
        };
        noteRow({{QStringLiteral("kind"), QStringLiteral("summary")},
                 {QStringLiteral("id"), QStringLiteral("overview")},
                 {QStringLiteral("text"), notes.overview}});
        const std::array<std::pair<QString, const QStringList *>, 3> lists{{
            {QStringLiteral("decision"), &notes.decisions},
            {QStringLiteral("open_question"), &notes.openQuestions},
            {QStringLiteral("reversed"), &notes.reversed},
        }};
        for (const auto &[kind, items] : lists) {
            // Numbers restart at 1 for each kind, so an id such as "1" is only unique together
            // with "kind".
            for (qsizetype index = 0; index < items->size(); ++index)
                noteRow({{QStringLiteral("kind"), kind},
                         {QStringLiteral("id"), QString::number(index + 1)},
                         {QStringLiteral("text"), items->at(index)}});
        }
        for (const MeetingActionItem &item : notes.actionItems) {
            const Evidence evidence = evidenceSegments(item, record);
            // Taken from the evidence and not from sourceSegmentIDs, so the ids are free of
            // duplicates and in the same order as the evidence rows below.
            QStringList sourceIDs;
            for (const auto &entry : evidence)
                sourceIDs.append(idText(entry.first));
            noteRow({{QStringLiteral("kind"), QStringLiteral("action")},
                     {QStringLiteral("id"), idText(item.id)},
                     {QStringLiteral("text"), item.task},
                     {QStringLiteral("owner"), ownerDisplayName(item, record).value_or(QString())},
                     {QStringLiteral("due"), item.due.value_or(QString())},
                     {QStringLiteral("grounding"), MeetingGroundings::rawValue(item.grounding)},
                     {QStringLiteral("speaker_id"), item.ownerSpeakerID.value_or(QString())},
                     {QStringLiteral("source_segment_ids"), sourceIDs.join(QLatin1Char('|'))}});
            for (const auto &[id, segment] : evidence) {
                // Evidence rows go through append() rather than noteRow(), so their engine and
                // date cells stay empty. The kind and parent are set afterwards because both
                // variants need them.
                CsvRow row = segment
                    ? segmentColumns(*segment, record)
                    : CsvRow{{QStringLiteral("id"), idText(id)},
                             {QStringLiteral("text"), QStringLiteral("Source segment unavailable in this transcript.")},
                             {QStringLiteral("timing"), QStringLiteral("unavailable")}};
                row.insert(QStringLiteral("kind"), QStringLiteral("evidence"));
                row.insert(QStringLiteral("parent_id"), idText(item.id));
                append(row);
            }
        }
    }

    for (const MeetingSegment &segment : exportOrder(record)) {
        CsvRow row = segmentColumns(segment, record);
        row.insert(QStringLiteral("kind"), QStringLiteral("transcript"));
        append(row);
        // Reuses the transcript row, so the original wording repeats its id, speaker and times;
        // only kind, parent and text change. The transcript row was already copied into `rows` and
        // is not affected.
        if (textsDiffer(segment.rawText, segment.text)) {
            row.insert(QStringLiteral("kind"), QStringLiteral("raw_transcript"));
            row.insert(QStringLiteral("parent_id"), idText(segment.id));
            row.insert(QStringLiteral("text"), *segment.rawText);
            append(row);
        }
    }

    // Each row ends in CRLF, the last one included, and the column names pass through csvCell()
    // like other cells.
    QString text;
    for (const QStringList &row : std::as_const(rows)) {
        QStringList cells;
        for (const QString &cell : row)
            cells.append(csvCell(cell));
        text += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return text;
}

// Joins day, cleaned title and the first eight characters of the id, as in "2001-01-01-Weekly
// sync-1A2B3C4D.md". The id part helps to tell apart meetings that share a day and a title.
QString filename(const MeetingRecord &record, MeetingNoteExportFormat format)
{
    // Checked here because dateText() would return "Unavailable" for such a date, and cutting that
    // to ten characters would leave a broken word.
    const QString date = std::isfinite(record.startedAt) ? dateText(record.startedAt).left(10)
                                                         : QStringLiteral("unknown-date");
    return date + QLatin1Char('-') + fileNameTitle(record) + QLatin1Char('-') + idText(record.id).left(8)
        + QLatin1Char('.') + MeetingNoteExportFormats::fileExtension(format);
}

// The text, the file extension and the content type all derive from the same `format`, so a new
// format needs a case here as well as in fileExtension() and contentType().
MeetingNoteExportDocument document(const MeetingRecord &record, MeetingNoteExportFormat format)
{
    QString text;
    switch (format) {
    case MeetingNoteExportFormat::text:
        text = prose(record, false);
        break;
    case MeetingNoteExportFormat::markdown:
        text = prose(record, true);
        break;
    case MeetingNoteExportFormat::srt:
        text = subtitles(record);
        break;
    case MeetingNoteExportFormat::csv:
        text = csv(record);
        break;
    }
    return MeetingNoteExportDocument{text, filename(record, format), MeetingNoteExportFormats::contentType(format)};
}

} // namespace MeetingNoteExport
} // namespace vrell
