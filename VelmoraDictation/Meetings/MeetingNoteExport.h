#pragma once

#include "MeetingModels.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <utility>

namespace vrell {

enum class MeetingNoteExportFormat { text, markdown, srt, csv };

namespace MeetingNoteExportFormats {

inline constexpr std::array<MeetingNoteExportFormat, 4> all{MeetingNoteExportFormat::text,
                                                            MeetingNoteExportFormat::markdown,
                                                            MeetingNoteExportFormat::srt, MeetingNoteExportFormat::csv};

QString rawValue(MeetingNoteExportFormat format);
std::optional<MeetingNoteExportFormat> fromRawValue(const QString &raw);
// "txt", "md", "srt" or "csv".
QString fileExtension(MeetingNoteExportFormat format);
// The MIME type the save panel offers; Markdown and SubRip fall back to
// plain text where the system's MIME database knows no type for them.
QString contentType(MeetingNoteExportFormat format);

} // namespace MeetingNoteExportFormats

struct MeetingNoteExportDocument {
    QString text;
    QString filename;
    QString contentType;

    friend bool operator==(const MeetingNoteExportDocument &, const MeetingNoteExportDocument &) = default;
};

// Renders a stored meeting as plain text, Markdown, SubRip subtitles or CSV,
// and names the file. Pure functions: nothing is read or written, nothing
// fails; values that cannot be shown get fixed texts.
namespace MeetingNoteExport {

inline const QStringList csvColumns{
    QStringLiteral("kind"),          QStringLiteral("id"),           QStringLiteral("parent_id"),
    QStringLiteral("start_seconds"), QStringLiteral("end_seconds"),  QStringLiteral("speaker_id"),
    QStringLiteral("speaker"),       QStringLiteral("text"),         QStringLiteral("owner"),
    QStringLiteral("due"),           QStringLiteral("grounding"),    QStringLiteral("source_segment_ids"),
    QStringLiteral("engine"),        QStringLiteral("generated_at"), QStringLiteral("timing"),
};

MeetingNoteExportDocument document(const MeetingRecord &record, MeetingNoteExportFormat format);
QString prose(const MeetingRecord &record, bool markdown);
QString subtitles(const MeetingRecord &record);
QString csv(const MeetingRecord &record);
QString filename(const MeetingRecord &record, MeetingNoteExportFormat format);

// The owner an action item names: the roster's name for its speaker id, the
// id itself, or its owner text; nothing when all are blank.
std::optional<QString> ownerDisplayName(const MeetingActionItem &item, const MeetingRecord &record);
// One line per piece of evidence, or "No source segments supplied.".
QString evidenceText(const MeetingActionItem &item, const MeetingRecord &record);

// ISO-8601 UTC with milliseconds, or "Unavailable" for a date that is not
// finite.
QString dateText(double secondsSinceReference);
// Hours, minutes and seconds of a millisecond count, then `separator` and
// the milliseconds: 04:05:06.007.
QString clock(qint64 milliseconds, const QString &separator);
// Start and end in rounded milliseconds, when the timing is usable.
std::optional<std::pair<qint64, qint64>> milliseconds(const MeetingSegment &segment);
// The record's segments in the order every export lists them.
QList<MeetingSegment> exportOrder(const MeetingRecord &record);

} // namespace MeetingNoteExport
} // namespace vrell
