/*
 * Plays the meeting notes back end for the page from plain public fields. Queries return those
 * fields, and commands mostly just append a line to `calls`, with arguments of interest after a
 * colon. Changing a field tells nobody; the page hears of it through publish(), which emits
 * changed(). The asynchronous operations record their call, pass through held(), and only then
 * answer, so a test can look at the page in mid-operation between hold() and release().
 */
#pragma once

#include "UI/MeetingNotes/MeetingNotesCoordinating.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <qcoro/qcorofuture.h>
#include <utility>

namespace vrell::testing {

// A meeting notes coordinator whose published state the test sets (then
// calls publish()) and whose operations are only recorded, with the few
// effects the page relies on.
class FakeMeetingNotesCoordinator final : public MeetingNotesCoordinating {
public:
    QList<MeetingRecord> records() const override { return recordList; }
    MeetingCoordinatorPhase phase() const override { return currentPhase; }
    std::optional<QString> statusMessage() const override { return status; }
    std::optional<QUuid> activeMeetingID() const override { return activeMeeting; }
    bool modelReady() const override { return ready; }
    std::optional<double> modelProgress() const override { return progress; }
    std::optional<double> languageModelProgress() const override { return languageModel; }
    double elapsed() const override { return elapsedSeconds; }
    float micLevel() const override { return mic; }
    float systemLevel() const override { return system; }
    bool micPausedForDictation() const override { return micPaused; }
    std::optional<QString> pendingConsentTitle() const override { return consentTitle; }
    std::optional<QString> consentBlockedReason() const override { return blockedReason; }
    bool consentMessageCopied() const override { return copied; }
    // Unlike the other commands this one changes the published state and announces it itself. A
    // repeated call leaves `copied` true but still raises indicatorConfirmations and emits again.
    void markConsentMessageCopied() override
    {
        copied = true;
        ++indicatorConfirmations;
        publish();
    }
    bool microphoneOnly() const override { return micOnly; }
    bool preparingModels() const override { return preparing; }
    bool invalidated() const override { return isInvalidated; }
    bool isAuthorized() const override { return authorized; }
    // Null whatever the test sets, so startCoach() leaves only its entry in `calls`.
    MeetingCoachController *coach() const override { return nullptr; }

    void setMeetingNotesEnabled(bool enabled) override
    {
        // The flag is written as a number: enabling gives "setMeetingNotesEnabled:1", disabling
        // ends in 0.
        calls << QStringLiteral("setMeetingNotesEnabled:%1").arg(enabled);
    }
    void requestManualStart(bool microphoneOnly) override
    {
        calls << QStringLiteral("requestManualStart:%1").arg(microphoneOnly);
    }
    void acceptConsent() override { calls << QStringLiteral("acceptConsent"); }
    void declineConsent() override { calls << QStringLiteral("declineConsent"); }
    void stop() override { calls << QStringLiteral("stop"); }
    void prepareModels() override
    {
        calls << QStringLiteral("prepareModels");
        // Runs after the call is recorded and before prepareModels() returns, so fields it sets
        // are visible to the caller straight away. Left empty, preparing has no effect beyond the
        // entry in `calls`.
        if (onPrepareModels)
            onPrepareModels();
    }
    void cancelPreparation() override { calls << QStringLiteral("cancelPreparation"); }
    void cancelLanguageModelDownload() override { calls << QStringLiteral("cancelLanguageModelDownload"); }
    void startCoach(const QUuid &) override { calls << QStringLiteral("startCoach"); }
    void deleteMeeting(const QUuid &id) override
    {
        calls << QStringLiteral("deleteMeeting");
        // Only the ID is noted; the record stays in recordList until the test takes it out and
        // publishes.
        deleted << id;
    }
    void exportMeeting(const QUuid &, MeetingNoteExportFormat format) override
    {
        // The meeting's ID is not part of the entry, so a test can tell the format asked for but
        // not which meeting.
        calls << QStringLiteral("export:%1").arg(MeetingNoteExportFormats::rawValue(format));
    }
    void copyExport(const QUuid &, MeetingNoteExportFormat format) override
    {
        calls << QStringLiteral("copyExport:%1").arg(MeetingNoteExportFormats::rawValue(format));
    }
    std::optional<QString> recordingURL(const QUuid &meetingID, MeetingTrack track) const override
    {
        // The key is the meeting together with the track, so one meeting can have a file for one
        // track and none for another.
        const auto found = trackFiles.find(std::make_pair(meetingID, track));
        if (found == trackFiles.end())
            return std::nullopt;
        return found->second;
    }

    MeetingSummaryAvailability summaryAvailability() const override { return availability; }
    QCoro::Task<void> regenerateSummary(QUuid meetingID, CancellationToken token) override
    {
        calls << QStringLiteral("regenerateSummary");
        summarized << meetingID;
        // Kept before the wait, so a test can check during a hold whether the page cancelled it.
        // The operation itself ignores the token: a cancelled call still waits for release() and
        // then completes.
        summaryToken = token;
        QCoro::Task<void> waiting = held();
        co_await waiting;
    }
    QCoro::Task<QList<CalendarEventSnapshot>> calendarCandidates(QUuid, CancellationToken) override
    {
        // Recorded before the wait, so the entry shows that the page has asked even while the
        // answer is held back.
        calls << QStringLiteral("calendarCandidates");
        QCoro::Task<void> waiting = held();
        co_await waiting;
        // Answers with a copy: QCoro moves from a returned lvalue, which would
        // leave the next question an empty list.
        QList<CalendarEventSnapshot> answer = candidates;
        co_return answer;
    }
    void linkCalendar(const QUuid &, const std::optional<CalendarEventSnapshot> &event) override
    {
        // Removing a link is a call without an event and is recorded as "linkCalendar:none".
        calls << QStringLiteral("linkCalendar:%1").arg(event ? event->id : QStringLiteral("none"));
    }
    QCoro::Task<QList<MeetingReminderList>> reminderLists(CancellationToken) override
    {
        calls << QStringLiteral("reminderLists");
        QCoro::Task<void> waiting = held();
        co_await waiting;
        // Read after the wait, so lists set during a hold are the ones answered. The copy is
        // needed for the same reason as in calendarCandidates().
        QList<MeetingReminderList> answer = lists;
        co_return answer;
    }
    // The IDs and the list are taken by value because the coroutine may suspend and outlive the
    // caller's own variables.
    QCoro::Task<std::optional<MeetingReminderWriteResult>> addReminders(QUuid, QSet<QUuid> actionItemIDs,
                                                                        QString listID,
                                                                        CancellationToken token) override
    {
        calls << QStringLiteral("addReminders:%1").arg(listID);
        // Replaced by each call, so it holds the last request's items, whereas `summarized` and
        // `deleted` grow.
        written = actionItemIDs;
        writeToken = token;
        QCoro::Task<void> waiting = held();
        co_await waiting;
        // Empty unless the test sets writeResult, so by default the page is answered without a
        // result.
        std::optional<MeetingReminderWriteResult> answer = writeResult;
        co_return answer;
    }
    void renameSpeaker(const QUuid &, const QString &speakerID, const QString &name) override
    {
        // Both values are filled in by one arg() call, so a "%2" inside the speaker ID is kept as
        // text. Speaker "s1" named "Ann" gives "renameSpeaker:s1:Ann"; the records keep the old
        // name.
        calls << QStringLiteral("renameSpeaker:%1:%2").arg(speakerID, name);
    }

    // From hold() to release(), the asynchronous operations wait before they
    // answer; a new hold() first lets those held by the one before answer, as
    // a hold they keep alive themselves would never end.
    void hold()
    {
        release();
        // A finished QPromise cannot be opened again, so each hold gets its own.
        m_gate = std::make_shared<QPromise<void>>();
        m_gate->start();
    }
    void release()
    {
        // The member is cleared before the gate opens, so operations started from then on no
        // longer wait. Releasing without a hold, or twice, does nothing.
        if (const std::shared_ptr<QPromise<void>> gate = std::exchange(m_gate, nullptr))
            gate->finish();
    }

    void publish() { emit changed(); }

    // The defaults describe an idle coordinator with its models ready and the user authorised; a
    // test sets only what differs.
    QList<MeetingRecord> recordList;
    MeetingCoordinatorPhase currentPhase = MeetingCoordinatorPhase::idle;
    std::optional<QString> status;
    std::optional<QUuid> activeMeeting;
    bool ready = true;
    std::optional<double> progress;
    std::optional<double> languageModel;
    double elapsedSeconds = 0;
    float mic = 0;
    float system = 0;
    bool micPaused = false;
    std::optional<QString> consentTitle;
    std::optional<QString> blockedReason;
    bool copied = false;
    int indicatorConfirmations = 0;
    // Asynchronous operations that got past their hold.
    int answers = 0;
    bool micOnly = false;
    bool preparing = false;
    bool isInvalidated = false;
    bool authorized = true;
    // Existing track files by meeting and track.
    std::map<std::pair<QUuid, MeetingTrack>, QString> trackFiles;

    MeetingSummaryAvailability availability;
    QList<CalendarEventSnapshot> candidates;
    QList<MeetingReminderList> lists;
    std::optional<MeetingReminderWriteResult> writeResult;

    // One list for all commands, so it also shows their order.
    QStringList calls;
    QList<QUuid> deleted;
    QList<QUuid> summarized;
    QSet<QUuid> written;
    // Empty until the first addReminders(), which tells "not asked yet" from "asked and not
    // cancelled".
    std::optional<CancellationToken> writeToken;
    std::optional<CancellationToken> summaryToken;
    // What a preparation does at once, such as starting to prepare.
    std::function<void()> onPrepareModels;

private:
    QCoro::Task<void> held()
    {
        // The local pointer keeps the promise alive across the wait, since release() drops the
        // member's hold on it. Without a gate nothing is awaited and the operation runs straight
        // on.
        if (const std::shared_ptr<QPromise<void>> gate = m_gate) {
            QFuture<void> opened = gate->future();
            co_await opened;
        }
        // Counts operations that waited as well as those that did not. With two started during a
        // hold it stays unchanged, then rises by 2 once both have resumed after release().
        ++answers;
    }

    // Null while nothing is being held.
    std::shared_ptr<QPromise<void>> m_gate;
};

} // namespace vrell::testing
