/*
 * Builds small, valid meeting values that the model and store tests share and then alter field by
 * field.
 */
#pragma once

#include "Meetings/MeetingModels.h"
#include "UuidText.h"

namespace vrell::testing {

// The text must be a well-formed UUID, as the parse result is used without a check.
inline QUuid meetingUuid(const char *text)
{
    return *UuidText::parse(QString::fromLatin1(text));
}

inline MeetingSegment meetingSegment(const QUuid &id, double start, double end, const QString &text,
                                     MeetingTrack track = MeetingTrack::you)
{
    MeetingSegment segment;
    segment.id = id;
    segment.track = track;
    // Derived from the track, so speaker and track agree in each built segment.
    segment.speakerID = MeetingTracks::rawValue(track);
    segment.start = start;
    segment.end = end;
    segment.text = text;
    return segment;
}

// A finished meeting as the coordinator leaves it, without notes.
inline MeetingRecord completedMeeting(const QUuid &id, double startedAt, double endedAt)
{
    MeetingRecord record;
    record.id = id;
    record.startedAt = startedAt;
    record.endedAt = endedAt;
    record.roster = {{QStringLiteral("you"), QStringLiteral("You")},
                     {QStringLiteral("others"), QStringLiteral("Others")}};
    record.recordingKept = true;
    record.status = MeetingStatus::completed;
    // The last change falls at the end of the meeting; tests rely on this to see whether an
    // operation touched updatedAt.
    record.updatedAt = endedAt;
    return record;
}

} // namespace vrell::testing
