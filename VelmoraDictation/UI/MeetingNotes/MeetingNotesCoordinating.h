#pragma once

#include "CancellationToken.h"
#include "MeetingLibrary/MeetingReminderList.h"
#include "MeetingLibrary/MeetingReminderWriteResult.h"
#include "MeetingSummary/MeetingSummaryAvailability.h"
#include "Meetings/MeetingCoordinatorPhase.h"
#include "Meetings/MeetingModels.h"
#include "Meetings/MeetingNoteExport.h"
#include "Meetings/MeetingTrack.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vrell {

class MeetingCoachController;

// What the meeting-notes page reads of and asks of an account's meeting
// notes coordinator. Every read is current on the main thread; `changed()`
// is emitted after any of the published values changed.
class MeetingNotesCoordinating : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Published state.
    virtual QList<MeetingRecord> records() const = 0;
    virtual MeetingCoordinatorPhase phase() const = 0;
    virtual std::optional<QString> statusMessage() const = 0;
    virtual std::optional<QUuid> activeMeetingID() const = 0;
    virtual bool modelReady() const = 0;
    virtual std::optional<double> modelProgress() const = 0;
    // The fraction of the on-device language model fetched, present while
    // it downloads; never for a coordinator that fetches none.
    virtual std::optional<double> languageModelProgress() const { return std::nullopt; }
    virtual double elapsed() const = 0;
    virtual float micLevel() const = 0;
    virtual float systemLevel() const = 0;
    virtual bool micPausedForDictation() const = 0;
    virtual std::optional<QString> pendingConsentTitle() const = 0;
    virtual std::optional<QString> consentBlockedReason() const = 0;
    virtual bool consentMessageCopied() const = 0;
    // The consent message is on the clipboard: marks it copied and lets the
    // floating indicator show the copied state too.
    virtual void markConsentMessageCopied() = 0;

    // Readable, not published.
    virtual bool microphoneOnly() const = 0;
    virtual bool preparingModels() const = 0;
    virtual bool invalidated() const = 0;
    // Whether the signed-in account may use meeting notes now.
    virtual bool isAuthorized() const = 0;
    virtual MeetingCoachController *coach() const = 0;

    // Preparing, recording or finishing.
    bool isBusy() const
    {
        const MeetingCoordinatorPhase now = phase();
        return now == MeetingCoordinatorPhase::preparing || now == MeetingCoordinatorPhase::recording
            || now == MeetingCoordinatorPhase::finishing;
    }

    // Operations.
    virtual void setMeetingNotesEnabled(bool enabled) = 0;
    virtual void requestManualStart(bool microphoneOnly) = 0;
    virtual void acceptConsent() = 0;
    virtual void declineConsent() = 0;
    virtual void stop() = 0;
    // Starts the preparation; its outcome arrives as published state.
    virtual void prepareModels() = 0;
    // Cancels a running preparation as a cancellation.
    virtual void cancelPreparation() = 0;
    virtual void cancelLanguageModelDownload() { }
    virtual void startCoach(const QUuid &meetingID) = 0;
    virtual void deleteMeeting(const QUuid &id) = 0;
    virtual void exportMeeting(const QUuid &meetingID, MeetingNoteExportFormat format) = 0;
    virtual void copyExport(const QUuid &meetingID, MeetingNoteExportFormat format) = 0;
    // The track's audio file, only while it exists.
    virtual std::optional<QString> recordingURL(const QUuid &meetingID, MeetingTrack track) const = 0;

    // Summaries: whether the on-device model can write one now (asked afresh
    // each time), and writing a finished meeting's notes again; progress,
    // failures and a cancellation through `token` arrive as published state.
    virtual MeetingSummaryAvailability summaryAvailability() const = 0;
    virtual QCoro::Task<void> regenerateSummary(QUuid meetingID, CancellationToken token) = 0;
    // Calendar events near the meeting's start, best first; none when access
    // is refused or the lookup fails, with the reason in the status message.
    virtual QCoro::Task<QList<CalendarEventSnapshot>> calendarCandidates(QUuid meetingID, CancellationToken token) = 0;
    // No event removes the link.
    virtual void linkCalendar(const QUuid &meetingID, const std::optional<CalendarEventSnapshot> &event) = 0;
    // The writable reminders lists; none with the reason in the status message.
    virtual QCoro::Task<QList<MeetingReminderList>> reminderLists(CancellationToken token) = 0;
    // Nothing when the write did not happen or ended early (the reason in the
    // status message).
    virtual QCoro::Task<std::optional<MeetingReminderWriteResult>> addReminders(QUuid meetingID,
                                                                                QSet<QUuid> actionItemIDs,
                                                                                QString listID,
                                                                                CancellationToken token) = 0;
    virtual void renameSpeaker(const QUuid &meetingID, const QString &speakerID, const QString &name) = 0;

signals:
    void changed();
};

} // namespace vrell
