#pragma once

#include "AsyncEvent.h"
#include "CancellationToken.h"
#include "Clock.h"
#include "LanguageModelDownloading.h"
#include "MeetingNotesHub.h"
#include "MeetingSummary/MeetingSummarizer.h"
#include "MeetingSummary/MeetingSummaryAvailability.h"
#include "Meetings/AudioProcessWatcher.h"
#include "Meetings/ConsentPolicy.h"
#include "Meetings/MeetingCoachController.h"
#include "Meetings/MeetingDetectionCore.h"
#include "Meetings/MeetingEngineProviding.h"
#include "Meetings/MeetingModels.h"
#include "Meetings/MeetingStore.h"
#include "UI/Indicator/RecordingIndicatorPanel.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace vrell {

class MeetingDictationLink;
class SettingsStore;

// The per-account hub of meeting notes: turns call detection into consent
// offers, prepares the meeting speech model, starts, records and finishes
// meetings, writes their summaries, and retires with its account. Every
// asynchronous step takes the currency tokens it depends on (the epoch, the
// meeting id, the start attempt, a summary's operation) before it waits and
// applies nothing once one changed. Main thread only.
class MeetingNotesCoordinator final : public MeetingNotesHub {
    Q_OBJECT

public:
    inline static const QString consentMessage = QStringLiteral(
        "I’d like to take meeting notes using Velmora Vrell. Audio and transcription stay on my Mac. Please let me "
        "know if you don’t want me to record this conversation.");

    struct Collaborators {
        QString accountID;
        SettingsStore &settings;
        // Absent: no dictation hooks and nothing blocks acceptance.
        MeetingDictationLink *dictation = nullptr;
        std::unique_ptr<MeetingStore> store;
        // Shared so that a preparation abandoned at teardown may end on its own.
        std::shared_ptr<MeetingEngineProviding> engine;
        // Absent: no summaries are written.
        std::shared_ptr<MeetingSummarizer> summarizer;
        // Whether the on-device language model can write a summary now.
        std::function<MeetingSummaryAvailability()> summaryAvailability;
        // Absent: no live coach.
        std::unique_ptr<MeetingCoachController> coach;
        std::unique_ptr<AudioProcessWatcher> watcher;
        MeetingDetectionCore detector;
        // Asks for microphone access; true once granted.
        std::function<QCoro::Task<bool>()> requestMicrophone;
        // Whether the account this coordinator was made for is still signed in.
        std::function<bool()> authorization;
        // Absent: no indicator panel; offers and meetings change only the published state.
        std::optional<IndicatorPanelServices> panel;
        // Wall time for records, monotonic time for detection and the elapsed time.
        const Clock &clock;
        // Puts plain text on the clipboard; false when refused.
        std::function<bool(const QString &)> copyText;
        // The on-device language model, fetched after a preparation that
        // made the speech models ready, when it is missing. Absent: only the
        // speech models are prepared.
        std::shared_ptr<LanguageModelDownloading> languageModel = nullptr;
    };

    explicit MeetingNotesCoordinator(Collaborators collaborators, QObject *parent = nullptr);
    ~MeetingNotesCoordinator() override;

    // Published state.
    const QList<MeetingRecord> &records() const { return m_records; }
    MeetingCoordinatorPhase phase() const override { return m_phase; }
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    double elapsed() const { return m_elapsed; }
    bool micPausedForDictation() const { return m_micPausedForDictation; }
    float micLevel() const { return m_micLevel; }
    float systemLevel() const { return m_systemLevel; }
    const std::optional<QString> &pendingConsentTitle() const { return m_pendingConsentTitle; }
    bool consentMessageCopied() const { return m_consentMessageCopied; }
    const std::optional<QString> &consentBlockedReason() const { return m_consentBlockedReason; }
    const std::optional<QUuid> &activeMeetingID() const { return m_activeMeetingID; }
    bool modelReady() const { return m_modelReady; }
    const std::optional<double> &modelProgress() const { return m_modelProgress; }
    // The fraction of the language model fetched, present while it downloads.
    const std::optional<double> &languageModelProgress() const { return m_languageModelProgress; }
    bool preparingModels() const override { return m_preparingModels; }
    bool microphoneOnly() const { return m_microphoneOnly; }
    bool isInvalidated() const { return m_invalidated; }
    const ConsentPolicy &consent() const { return m_consent; }
    MeetingStore &store() const { return *m_store; }
    MeetingCoachController *coach() const { return m_coach.get(); }
    RecordingIndicatorPanel *panel() const { return m_panel.get(); }

    // Offers and consent.
    void settingsChanged();
    void requestManualStart(bool microphoneOnly) override;
    void handleShortcut() override;
    void showConsent(bool focus) override { showConsent(focus, std::nullopt); }
    void showConsent(bool focus, const std::optional<QString> &message);
    void declineConsent() override;
    void acceptConsent();
    void copyConsentMessage();

    // Makes the meeting speech model ready and publishes its outcome; then,
    // with the speech model ready, starts fetching the language model when
    // it is missing. That download holds no offer, meeting or preparation;
    // teardown or the user's cancel stops it.
    QCoro::Task<void> prepareModels();
    void cancelPreparation() override;
    // Stops the language model's download; the next preparation starts it
    // again while the model is missing.
    void cancelLanguageModelDownload();

    void startCoach(const QUuid &meetingID);
    void stop() override;
    // Writes the notes of a finished meeting again; cancelling `token` ends
    // the run as a cancellation.
    QCoro::Task<void> regenerateSummary(QUuid meetingID, CancellationToken token = {});

    // Whether summaries can be written now; asked afresh on every call.
    MeetingSummaryAvailability summaryAvailability() const;

    // What the actions on stored meetings read of the coordinator and
    // publish through it.
    // Not torn down and its account still signed in.
    bool isLive() const;
    // Changes whenever results still pending must be dropped.
    QUuid epoch() const { return m_epoch; }
    const QString &accountID() const { return m_accountID; }
    // A summary run still working on the meeting will not apply its result.
    void forgetSummaryOperation(const QUuid &meetingID) { m_summaryOperations.remove(meetingID); }
    void publishRecords(const QList<MeetingRecord> &records);
    void setStatusMessage(const std::optional<QString> &message);

    void invalidate() override;
    QCoro::Task<void> shutdown() override;
    void didWake() override;
    void setOnOpenMeetingNotes(std::function<void()> action) override { m_onOpenMeetingNotes = std::move(action); }

signals:
    // Any published value changed.
    void changed();

private:
    struct StartSnapshot {
        QUuid meetingID;
        QUuid epoch;
        QUuid attempt;
        ConsentPolicy::Grant grant;
        bool microphoneOnly = false;
    };

    bool isCurrent(const QUuid &id, const QUuid &epoch) const;
    bool summaryIsCurrent(const QUuid &meetingID, const QUuid &operation, const QUuid &epoch) const;
    double now() const;
    double uptime() const;
    double sessionElapsed() const;
    void publish();
    void setPhase(MeetingCoordinatorPhase phase);
    void refreshRecords();
    ConsentPolicy freshConsent(bool enabled) const;
    void installDictationHooks();
    void installWatcher();

    // Detection and offers.
    void processReadings(const std::vector<ProcessReading> &readings);
    void detectionUnavailable(const QString &message);
    void offer(const std::optional<MeetingDetectedCall> &call, bool microphoneOnly);
    std::function<void()> setupCancelAction();

    // Start and live capture.
    static QCoro::Task<void> runStart(QPointer<MeetingNotesCoordinator> self, StartSnapshot snapshot,
                                      CancellationToken token);
    void startSession(const StartSnapshot &snapshot);
    static QCoro::Task<void> failStart(QPointer<MeetingNotesCoordinator> self, StartSnapshot snapshot,
                                       std::exception_ptr error);
    bool startOwns(const StartSnapshot &snapshot) const;
    bool startMayCapture(const StartSnapshot &snapshot, const CancellationToken &token) const;
    MeetingSessionCallbacks sessionCallbacks(const StartSnapshot &snapshot);
    void receive(const std::vector<MeetingSegment> &segments, const QUuid &id, const QUuid &epoch);
    void captureIssue(const QString &text);
    // A warning that leaves the meeting recording.
    void captureNotice(const QString &text);
    void showRecordingPanel();
    void showMeetingError(const QString &message);
    void elapsedTick();

    // Stop and finish.
    static QCoro::Task<void> runFinish(QPointer<MeetingNotesCoordinator> self, QUuid meetingID,
                                       std::shared_ptr<MeetingSessionDriving> session, QUuid epoch,
                                       CancellationToken token);
    void endRecord(const QUuid &meetingID, MeetingStatus status, const QString &message);
    void clearMeeting();

    // Summaries.
    static QCoro::Task<bool> askSummaryIsCurrent(QPointer<MeetingNotesCoordinator> self, QUuid meetingID,
                                                 QUuid operation, QUuid epoch);
    void restoreSummarizedStatus(const QUuid &meetingID);

    // Preparation and teardown.
    static QCoro::Task<void> runPreparation(std::shared_ptr<MeetingEngineProviding> engine, bool diarization,
                                            std::function<void(double)> progress,
                                            std::shared_ptr<std::exception_ptr> failure, AsyncEvent done,
                                            CancellationToken token);
    void startLanguageModelFetch();
    static QCoro::Task<void> fetchLanguageModel(QPointer<MeetingNotesCoordinator> self,
                                                std::shared_ptr<LanguageModelDownloading> languageModel, QUuid epoch,
                                                AsyncEvent done, CancellationToken token);
    void showPreparationProgress(double value, bool fromOffer);
    static QCoro::Task<void> runCleanup(QPointer<MeetingNotesCoordinator> self,
                                        std::shared_ptr<MeetingSessionDriving> session, std::optional<QUuid> meetingID,
                                        AsyncEvent done);

    SettingsStore &m_settings;
    const QString m_accountID;
    std::unique_ptr<MeetingStore> m_store;
    std::unique_ptr<MeetingCoachController> m_coach;
    QPointer<MeetingDictationLink> m_dictation;
    std::function<bool()> m_authorization;
    std::shared_ptr<MeetingEngineProviding> m_engine;
    std::shared_ptr<MeetingSummarizer> m_summarizer;
    std::function<MeetingSummaryAvailability()> m_summaryAvailability;
    std::shared_ptr<LanguageModelDownloading> m_languageModel;
    std::function<QCoro::Task<bool>()> m_requestMicrophone;
    std::function<bool(const QString &)> m_copyText;
    const Clock &m_clock;
    std::unique_ptr<RecordingIndicatorPanel> m_panel;
    std::unique_ptr<AudioProcessWatcher> m_watcher;
    ConsentPolicy m_consent;
    MeetingDetectionCore m_detector;

    QList<MeetingRecord> m_records;
    MeetingCoordinatorPhase m_phase = MeetingCoordinatorPhase::idle;
    std::optional<QString> m_statusMessage;
    double m_elapsed = 0;
    bool m_micPausedForDictation = false;
    float m_micLevel = 0;
    float m_systemLevel = 0;
    std::optional<QString> m_pendingConsentTitle;
    bool m_consentMessageCopied = false;
    std::optional<QString> m_consentBlockedReason;
    std::optional<QUuid> m_activeMeetingID;
    bool m_modelReady = false;
    std::optional<double> m_modelProgress;
    std::optional<double> m_languageModelProgress;

    std::vector<ProcessReading> m_readings;
    bool m_waking = false;
    bool m_watching = false;
    QTimer m_detectionTimer;
    QTimer m_elapsedTimer;
    std::shared_ptr<MeetingSessionDriving> m_session;
    Clock::MonotonicTime m_sessionBuiltAt{};
    std::optional<CancellationToken> m_work;
    std::optional<AsyncEvent> m_cleanup;
    std::optional<CancellationToken> m_preparation;
    std::optional<AsyncEvent> m_preparationDone;
    std::optional<CancellationToken> m_languageModelFetch;
    std::optional<AsyncEvent> m_languageModelFetchDone;
    QHash<QUuid, QUuid> m_summaryOperations;
    QUuid m_epoch = QUuid::createUuid();
    QUuid m_startupAttempt = QUuid::createUuid();
    bool m_invalidated = false;
    bool m_microphoneOnly = false;
    bool m_preparingModels = false;
    bool m_lastEnabled = false;
    std::optional<QString> m_sessionWarning;
    std::function<void()> m_onOpenMeetingNotes;
};

} // namespace vrell
