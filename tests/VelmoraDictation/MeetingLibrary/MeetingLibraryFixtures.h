/*
 * Builds one fixed meeting with notes, along with the ids needed to refer to it, so that tests can
 * write out expected markers, texts and orders literally. Each call of plannedMeeting() returns a
 * new, equal copy, which a test may change without affecting others.
 */
#pragma once

#include "../Meetings/MeetingFixtures.h"

namespace vrell::testing {

inline const QUuid plannedMeetingID = meetingUuid("6F9619FF-8B86-D011-B42D-00C04FC964FF");
inline const QUuid deckItemID = meetingUuid("00000000-0000-4000-8000-00000000000A");
inline const QUuid roomItemID = meetingUuid("00000000-0000-4000-8000-00000000000B");
inline const QUuid callItemID = meetingUuid("00000000-0000-4000-8000-00000000000C");
inline const QUuid firstSegmentID = meetingUuid("AAAAAAAA-0000-4000-8000-000000000001");
inline const QUuid secondSegmentID = meetingUuid("BBBBBBBB-0000-4000-8000-000000000002");

inline MeetingActionItem actionItem(const QUuid &id, const QString &task)
{
    MeetingActionItem item;
    item.id = id;
    item.task = task;
    return item;
}

// A finished meeting whose notes hold three action items: one with an owner,
// a due text and evidence, one padded with spaces, one due "   ".
inline MeetingRecord plannedMeeting()
{
    MeetingRecord record = completedMeeting(plannedMeetingID, 700000000, 700003600);
    record.segments = {
        meetingSegment(firstSegmentID, 1, 4, QStringLiteral("I will send the deck by Friday.")),
        meetingSegment(secondSegmentID, 5, 9, QStringLiteral("Someone book the room."), MeetingTrack::others)};
    MeetingNotes notes;
    notes.title = QStringLiteral("Launch planning");
    notes.overview = QStringLiteral("The launch.");
    notes.engine = QStringLiteral("local");
    notes.generatedAt = 700003700;
    MeetingActionItem deck = actionItem(deckItemID, QStringLiteral("Send the deck"));
    // An owner given as a speaker id, which the reminder's notes show as "You"; the call below has
    // a plain owner text instead.
    deck.ownerSpeakerID = QStringLiteral("you");
    deck.due = QStringLiteral("by Friday");
    deck.grounding = MeetingGrounding::grounded;
    // Out of order and with a repeat on purpose: the reminder's notes must list the first segment
    // and then the second, each once.
    deck.sourceSegmentIDs = {secondSegmentID, firstSegmentID, secondSegmentID};
    MeetingActionItem room = actionItem(roomItemID, QStringLiteral("  Book the room  "));
    // Empty, so the notes get no due line, whereas the three spaces of the call below still get
    // one.
    room.due = QString();
    MeetingActionItem call = actionItem(callItemID, QStringLiteral("Call the venue"));
    call.owner = QStringLiteral("Grace");
    call.due = QStringLiteral("   ");
    call.grounding = MeetingGrounding::unbacked;
    notes.actionItems = {deck, room, call};
    record.notes = notes;
    return record;
}

} // namespace vrell::testing
