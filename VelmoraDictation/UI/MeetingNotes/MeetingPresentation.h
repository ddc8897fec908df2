#pragma once

#include "Meetings/MeetingModels.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// How the meeting views turn stored meetings into what the user sees, so that
// the page, the detail pane, the player and the transcript agree. Pure
// functions of their arguments.
namespace vrell::MeetingPresentation {

// The records matching the trimmed search (title, segment text, speaker
// names, overview), newest first; equal starts by id text.
QList<MeetingRecord> library(const QList<MeetingRecord> &records, const QString &search);
// The current selection while it is listed, else the first listed id.
std::optional<QUuid> selection(const std::optional<QUuid> &current, const QList<MeetingRecord> &listed);
// The record's trimmed title, or "Untitled meeting" when that is empty.
QString title(const MeetingRecord &record);
// "m:ss" below an hour, "h:mm:ss" from there; "0:00" for anything not
// positive or not finite.
QString duration(double seconds);
// The segments whose text or speaker name holds the trimmed search, by start.
QList<MeetingSegment> transcript(const MeetingRecord &record, const QString &search);
// The linked event's attendee names, first spelling of each name.
QStringList attendeeSuggestions(const MeetingRecord &record);
// The selected ids that are still action items of the record.
QSet<QUuid> selectedActions(const QSet<QUuid> &selected, const MeetingRecord &record);
// Who owns a grounded action item, as the roster or the summary names them.
std::optional<QString> owner(const MeetingActionItem &item, const MeetingRecord &record);

// Search rules shared by the helpers above: caseless, accents counting.
bool contains(const QString &text, const QString &query);
// A name with case and diacritics folded away, for telling spellings apart.
QString nameKey(const QString &name);

} // namespace vrell::MeetingPresentation
