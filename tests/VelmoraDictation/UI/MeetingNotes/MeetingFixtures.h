/*
 * Builds stored meetings and transcript segments for the page tests, and fixes three ids by which
 * the tests tell records apart. The builders share no state, so a test can change one result
 * without touching another.
 */
#pragma once

#include "Meetings/MeetingModels.h"

#include <QString>
#include <QUuid>

namespace vrell::testing {

// A stored meeting with a fixed id, a start and, when given, a notes title.
inline MeetingRecord meeting(const QString &id, double startedAt, const QString &title = {})
{
    MeetingRecord record;
    record.id = QUuid(id);
    record.startedAt = startedAt;
    record.status = MeetingStatus::completed;
    record.roster = {{QStringLiteral("you"), QStringLiteral("You")},
                     {QStringLiteral("others"), QStringLiteral("Others")}};
    // A null title, the default, leaves the notes unset, while an empty but non-null one still
    // creates them.
    if (!title.isNull()) {
        MeetingNotes notes;
        notes.title = title;
        record.notes = notes;
    }
    return record;
}

inline MeetingSegment segment(const QString &speakerID, double start, const QString &text)
{
    MeetingSegment line;
    line.id = QUuid::createUuid();
    line.speakerID = speakerID;
    line.start = start;
    // Each segment lasts one second: start 5 gives end 6.
    line.end = start + 1;
    line.text = text;
    return line;
}

inline const QString idA = QStringLiteral("{00000000-0000-0000-0000-00000000000a}");
inline const QString idB = QStringLiteral("{00000000-0000-0000-0000-00000000000b}");
inline const QString idC = QStringLiteral("{00000000-0000-0000-0000-00000000000c}");

} // namespace vrell::testing
