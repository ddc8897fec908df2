/*
 * Supplies the meeting notes views with fixed data to draw. StillCoordinator answers each query
 * from a constant or from one of its public fields, which a scene fills in, and its commands and
 * tasks change none of them. sampleRecords() makes a list of meetings that suits its `recordList`.
 * Nothing here announces a change, so a scene should set the fields before the view reads them.
 */
#pragma once

#include "UI/MeetingNotes/MeetingNotesCoordinating.h"

namespace vrell {

// A coordinator frozen in one state, for drawing; it does nothing when asked.
class StillCoordinator final : public MeetingNotesCoordinating {
public:
    QList<MeetingRecord> records() const override { return recordList; }
    MeetingCoordinatorPhase phase() const override { return currentPhase; }
    std::optional<QString> statusMessage() const override { return status; }
    // Stays empty whatever `currentPhase` says, so a scene in a recording phase still names no
    // active meeting.
    std::optional<QUuid> activeMeetingID() const override { return std::nullopt; }
    bool modelReady() const override { return ready; }
    std::optional<double> modelProgress() const override { return progress; }
    std::optional<double> languageModelProgress() const override { return languageModel; }
    double elapsed() const override { return 754; }
    // The two levels differ, so a drawing that swapped the meters would show it.
    float micLevel() const override { return 0.62f; }
    float systemLevel() const override { return 0.35f; }
    bool micPausedForDictation() const override { return micPaused; }
    std::optional<QString> pendingConsentTitle() const override { return consentTitle; }
    std::optional<QString> consentBlockedReason() const override { return std::nullopt; }
    // Stays false even after markConsentMessageCopied(), which does nothing.
    bool consentMessageCopied() const override { return false; }
    void markConsentMessageCopied() override { }
    bool microphoneOnly() const override { return false; }
    bool preparingModels() const override { return preparing; }
    bool invalidated() const override { return false; }
    bool isAuthorized() const override { return true; }
    // Views drawn with this coordinator get no coach and have to cope with null.
    MeetingCoachController *coach() const override { return nullptr; }
    void setMeetingNotesEnabled(bool) override { }
    void requestManualStart(bool) override { }
    void acceptConsent() override { }
    void declineConsent() override { }
    void stop() override { }
    void prepareModels() override { }
    void cancelPreparation() override { }
    void startCoach(const QUuid &) override { }
    void deleteMeeting(const QUuid &) override { }
    void exportMeeting(const QUuid &, MeetingNoteExportFormat) override { }
    void copyExport(const QUuid &, MeetingNoteExportFormat) override { }
    std::optional<QString> recordingURL(const QUuid &, MeetingTrack track) const override
    {
        // Only the user's own track has a recording. The path is just text to show; no file is
        // created for it.
        return track == MeetingTrack::you ? std::optional<QString>(QStringLiteral("/nonexistent/you.caf"))
                                          : std::nullopt;
    }
    MeetingSummaryAvailability summaryAvailability() const override { return availability; }
    // Completes at once and leaves the notes in `recordList` as they are.
    QCoro::Task<void> regenerateSummary(QUuid, CancellationToken) override { co_return; }
    QCoro::Task<QList<CalendarEventSnapshot>> calendarCandidates(QUuid, CancellationToken) override
    {
        // The same candidates come back for every meeting; the ID is ignored.
        co_return candidates;
    }
    void linkCalendar(const QUuid &, const std::optional<CalendarEventSnapshot> &) override { }
    QCoro::Task<QList<MeetingReminderList>> reminderLists(CancellationToken) override { co_return lists; }
    QCoro::Task<std::optional<MeetingReminderWriteResult>> addReminders(QUuid, QSet<QUuid>, QString,
                                                                        CancellationToken) override
    {
        // No reminder is written: the caller gets the result the scene prepared, or none by
        // default.
        co_return writeResult;
    }
    void renameSpeaker(const QUuid &, const QString &, const QString &) override { }

    // The state a scene sets. The defaults describe an idle coordinator with its model ready, no
    // progress, no message and no consent pending.
    QList<MeetingRecord> recordList;
    MeetingCoordinatorPhase currentPhase = MeetingCoordinatorPhase::idle;
    std::optional<QString> status;
    bool ready = true;
    std::optional<double> progress;
    std::optional<double> languageModel;
    bool micPaused = false;
    std::optional<QString> consentTitle;
    bool preparing = false;
    MeetingSummaryAvailability availability;
    QList<CalendarEventSnapshot> candidates;
    QList<MeetingReminderList> lists;
    std::optional<MeetingReminderWriteResult> writeResult;
};

// Three meetings, newest first, one for each way of ending. The IDs are new on every call, so a
// scene that selects a meeting by ID must take it from the same list it gave the coordinator.
inline QList<MeetingRecord> sampleRecords()
{
    const auto record = [](int day, const QString &title, MeetingStatus status) {
        MeetingRecord meeting;
        meeting.id = QUuid::createUuid();
        // Times are in seconds, and `day` moves both the start and the length. Day 3 starts at
        // 800259200 and lasts 1860 + 180 = 2040 seconds, or 34 minutes; day 1 lasts 32.
        meeting.startedAt = 800000000 + day * 86400.0;
        meeting.endedAt = meeting.startedAt + 1860 + day * 60;
        meeting.status = status;
        meeting.roster = {{QStringLiteral("you"), QStringLiteral("You")},
                          {QStringLiteral("others"), QStringLiteral("Others")}};
        MeetingNotes notes;
        notes.title = title;
        notes.overview = QStringLiteral("The team agreed on the release plan and who writes the announcement.");
        // Reads the optional end time, so it must come after the assignment above.
        notes.generatedAt = *meeting.endedAt + 120;
        // The failed and the cancelled meeting carry notes too, differing only in their title and
        // time.
        meeting.notes = notes;
        MeetingSegment line;
        line.id = QUuid::createUuid();
        line.speakerID = QStringLiteral("you");
        line.end = 4;
        line.text = QStringLiteral("Let's start with the release plan.");
        meeting.segments = {line};
        return meeting;
    };
    QList<MeetingRecord> records{record(3, QStringLiteral("Release planning"), MeetingStatus::completed),
                                 record(2, QStringLiteral("Customer call with Northwind"), MeetingStatus::failed),
                                 record(1, QStringLiteral("Design review"), MeetingStatus::cancelled)};
    // These indexes rely on the order of the list above: 0 is the completed meeting, 1 the failed
    // one.
    records[0].detectedApp = QStringLiteral("us.zoom.xos");
    records[0].recordingKept = true;
    // Thirty days after the start of the meeting, not after its end.
    records[0].recordingExpiresAt = records[0].startedAt + 30 * 86400.0;
    records[1].failureMessage = QStringLiteral("The microphone stopped responding.");
    return records;
}

} // namespace vrell
