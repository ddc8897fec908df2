/*
 * Declares the bridge between the meeting notes page and an account's coordinator, along with the
 * set of functions that act on stored meetings. The page works against the
 * MeetingNotesCoordinating interface; the adapter answers it from the coordinator, the settings
 * store, the authorization check or the library functions. Those functions are passed in at
 * construction, so the adapter needs no knowledge of the library behind them.
 */
#pragma once

#include "MeetingNotesCoordinating.h"

#include <functional>

namespace vrell {

class MeetingNotesCoordinator;
class SettingsStore;

// What the page does to stored meetings, served by the meeting library's
// actions; an absent operation does nothing (or finds no file).
struct MeetingLibraryOperations {
    // Any member may be left empty; the adapter tests each one before calling it. A default-built
    // struct therefore gives an adapter whose library operations all do nothing.
    std::function<void(const QUuid &)> deleteMeeting;
    std::function<void(const QUuid &, MeetingNoteExportFormat)> exportNotes;
    std::function<void(const QUuid &, MeetingNoteExportFormat)> copyExport;
    // Returns the path of one track's audio, or no value when there is none.
    std::function<std::optional<QString>(const QUuid &, MeetingTrack)> recordingPath;
    // Arguments of the task-returning operations go by value, because a coroutine can outlive the
    // call that started it and a reference could then dangle.
    std::function<QCoro::Task<QList<CalendarEventSnapshot>>(QUuid, CancellationToken)> calendarCandidates;
    // An event without a value asks for the meeting's link to be removed.
    std::function<void(const QUuid &, const std::optional<CalendarEventSnapshot> &)> linkCalendar;
    std::function<QCoro::Task<QList<MeetingReminderList>>(CancellationToken)> reminderLists;
    // A result without a value means no completed write, which is also what the adapter answers
    // when this function is empty.
    std::function<QCoro::Task<std::optional<MeetingReminderWriteResult>>(QUuid, QSet<QUuid>, QString,
                                                                         CancellationToken)>
        addReminders;
    std::function<void(const QUuid &, const QString &, const QString &)> renameSpeaker;
};

// The page's view of an account's meeting notes coordinator: its published
// state and operations, the account's authorization, and the library
// operations beside it.
class MeetingNotesCoordinatorAdapter final : public MeetingNotesCoordinating {
    Q_OBJECT

public:
    // All three outlive the adapter; `authorization` is the coordinator's own check.
    MeetingNotesCoordinatorAdapter(MeetingNotesCoordinator &coordinator, SettingsStore &settings,
                                   std::function<bool()> authorization, MeetingLibraryOperations library = {},
                                   QObject *parent = nullptr);

    QList<MeetingRecord> records() const override;
    MeetingCoordinatorPhase phase() const override;
    std::optional<QString> statusMessage() const override;
    std::optional<QUuid> activeMeetingID() const override;
    bool modelReady() const override;
    std::optional<double> modelProgress() const override;
    std::optional<double> languageModelProgress() const override;
    double elapsed() const override;
    float micLevel() const override;
    float systemLevel() const override;
    bool micPausedForDictation() const override;
    std::optional<QString> pendingConsentTitle() const override;
    std::optional<QString> consentBlockedReason() const override;
    bool consentMessageCopied() const override;
    // Does more than set a flag: it has the coordinator copy the message itself, so the clipboard
    // is written again.
    void markConsentMessageCopied() override;
    bool microphoneOnly() const override;
    bool preparingModels() const override;
    bool invalidated() const override;
    // False as well when no authorization function was given.
    bool isAuthorized() const override;
    MeetingCoachController *coach() const override;

    // The one operation that the adapter itself checks; it is ignored for an invalidated
    // coordinator or an unauthorized account.
    void setMeetingNotesEnabled(bool enabled) override;
    void requestManualStart(bool microphoneOnly) override;
    void acceptConsent() override;
    void declineConsent() override;
    void stop() override;
    // Returns without waiting for the preparation to finish; progress and outcome are read through
    // the getters after changed().
    void prepareModels() override;
    void cancelPreparation() override;
    void cancelLanguageModelDownload() override;
    void startCoach(const QUuid &meetingID) override;
    void deleteMeeting(const QUuid &id) override;
    void exportMeeting(const QUuid &meetingID, MeetingNoteExportFormat format) override;
    void copyExport(const QUuid &meetingID, MeetingNoteExportFormat format) override;
    std::optional<QString> recordingURL(const QUuid &meetingID, MeetingTrack track) const override;
    MeetingSummaryAvailability summaryAvailability() const override;
    QCoro::Task<void> regenerateSummary(QUuid meetingID, CancellationToken token) override;
    QCoro::Task<QList<CalendarEventSnapshot>> calendarCandidates(QUuid meetingID, CancellationToken token) override;
    void linkCalendar(const QUuid &meetingID, const std::optional<CalendarEventSnapshot> &event) override;
    QCoro::Task<QList<MeetingReminderList>> reminderLists(CancellationToken token) override;
    QCoro::Task<std::optional<MeetingReminderWriteResult>> addReminders(QUuid meetingID, QSet<QUuid> actionItemIDs,
                                                                        QString listID,
                                                                        CancellationToken token) override;
    void renameSpeaker(const QUuid &meetingID, const QString &speakerID, const QString &name) override;

private:
    MeetingNotesCoordinator &m_coordinator;
    // Used only to store whether meeting notes are enabled; the other state comes from the
    // coordinator.
    SettingsStore &m_settings;
    // Called afresh on each isAuthorized(), so it should be cheap and must stay callable as long
    // as the adapter lives.
    std::function<bool()> m_authorization;
    // Fixed at construction, as nothing replaces these functions later; whatever they capture must
    // remain valid for the adapter's lifetime.
    MeetingLibraryOperations m_library;
};

} // namespace vrell
