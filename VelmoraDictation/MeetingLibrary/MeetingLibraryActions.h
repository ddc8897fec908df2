#pragma once

#include "CalendarLinker.h"
#include "CancellationToken.h"
#include "ExportFileChooser.h"
#include "MeetingLibraryHost.h"
#include "MeetingReminderList.h"
#include "MeetingReminderWriteResult.h"
#include "Meetings/MeetingNoteExport.h"
#include "RemindersWriteBack.h"
#include "SpeakerRenaming.h"

#include <QObject>
#include <QSet>
#include <qcoro/qcorotask.h>

namespace vrell {

class MeetingStore;
class Pasteboard;
class Permissions;
class SettingsStore;

// What the library actions work with; everything outlives them.
struct MeetingLibraryServices {
    MeetingLibraryHost &host;
    MeetingStore &store;
    SettingsStore &settings;
    const Permissions &permissions;
    const CalendarLinker &calendar;
    const RemindersWriteBack &reminders;
    const SpeakerRenaming &speakers;
    ExportFileChooser &fileChooser;
    Pasteboard &pasteboard;
};

// The coordinator's actions on a stored meeting: rename a speaker, delete,
// find a saved track, export or copy the notes, find and link a calendar
// event, add action items to reminders. Main thread only. Nothing happens
// while the coordinator is not live or the meeting is not in its store; a
// failure shows in the coordinator's status text. The asynchronous ones drop
// their result silently when the coordinator's epoch changed meanwhile.
class MeetingLibraryActions : public QObject {
    Q_OBJECT

public:
    explicit MeetingLibraryActions(MeetingLibraryServices services, QObject *parent = nullptr);

    void renameSpeaker(const QUuid &meetingID, const QString &speakerID, const QString &name);
    // Never the meeting being recorded; a meeting whose summary is being
    // written is first saved as completed.
    void deleteMeeting(const QUuid &id);
    // The saved track's file, only when the recording is kept and the file is there.
    std::optional<QString> recordingPath(const QUuid &meetingID, MeetingTrack track) const;
    // Asks the chooser for a place and writes the rendering there atomically.
    void exportNotes(const QUuid &meetingID, MeetingNoteExportFormat format);
    // Replaces the clipboard with the plain-text rendering.
    void copyExport(const QUuid &meetingID, MeetingNoteExportFormat format);
    // Switches calendar linking on (asking is the user's opt-in) and gives
    // the events around the meeting's start, best first.
    QCoro::Task<QList<CalendarEventSnapshot>> calendarCandidates(QUuid meetingID, CancellationToken token = {});
    // No event removes the link.
    void linkCalendar(const QUuid &meetingID, const std::optional<CalendarEventSnapshot> &event);
    QCoro::Task<QList<MeetingReminderList>> reminderLists(CancellationToken token = {});
    // Shows "N added, N already present, N could not be saved." and gives the
    // outcomes, or nothing when the run did not happen or ended early.
    QCoro::Task<std::optional<MeetingReminderWriteResult>> addReminders(QUuid meetingID, QSet<QUuid> actionItemIDs,
                                                                        QString listID, CancellationToken token = {});

private:
    std::optional<MeetingRecord> liveRecord(const QUuid &meetingID) const;
    bool isStillCurrent(const QUuid &epoch) const;
    void saveAndPublish(const MeetingRecord &record);

    MeetingLibraryServices m_services;
};

} // namespace vrell
