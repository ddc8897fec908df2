#pragma once

#include "CancellationToken.h"
#include "MeetingCoachGuidance.h"
#include "MeetingCoachLanguageModel.h"
#include "MeetingCoachStore.h"
#include "MeetingCoachTimers.h"
#include "Meetings/MeetingCoachController.h"
#include "Meetings/MeetingModels.h"

#include <QPointer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace vrell {

// The live coach of one account: while a meeting records it asks the model
// for one short suggestion whenever the transcript moved on, at most once per
// minimum interval, and stops with a message on any failure. It also owns
// the account's saved guidance. Main thread only; it never touches the
// recording.
class LiveMeetingCoach final : public MeetingCoachController {
    Q_OBJECT

public:
    static constexpr double defaultMinimumInterval = 3;
    static constexpr double defaultTimeout = 20;
    static constexpr double smallestTimeout = 0.01;
    static constexpr double longestScheduledWait = 60;
    static constexpr double longestTimeoutWait = 120;
    static constexpr qsizetype maximumReplyBytes = 2000;
    static constexpr qsizetype maximumReplyWords = 40;

    static const QString &startedMessage();
    static const QString &savedMessage();

    // `baseDirectory` is the state directory that holds the account folders.
    LiveMeetingCoach(const QString &accountID, const QString &baseDirectory,
                     std::shared_ptr<MeetingCoachLanguageModel> model, MeetingCoachTimers &timers,
                     double minimumInterval = defaultMinimumInterval, double timeout = defaultTimeout,
                     QObject *parent = nullptr);

    bool isRunning() const override { return m_isRunning; }
    std::optional<QString> suggestion() const override { return m_suggestion; }
    std::optional<QString> message() const override { return m_message; }
    bool isGenerating() const override { return m_isGenerating; }
    QStringList sourceTitles() const override { return m_sourceTitles; }
    bool invalidated() const override { return m_invalidated; }

    const MeetingCoachGuidance &guidance() const { return m_guidance; }
    // Nothing while the coach can run; else why not: the account session
    // ended, or the on-device model's own reason, read afresh.
    std::optional<QString> unavailableMessage() const;
    bool storageAvailable() const { return m_storageAvailable; }
    double minimumInterval() const { return m_minimumInterval; }
    double timeout() const { return m_timeout; }

    // Coaches `record` while `isCurrent` says it is the current meeting.
    void start(const MeetingRecord &record, std::function<bool()> isCurrent) override;
    // The latest state of the live record.
    void update(const MeetingRecord &record) override;
    void stop() override;
    // Throws MeetingCoachError, stores the guidance and stops the coach.
    void saveGuidance(const MeetingCoachGuidance &guidance);
    // The account session ended: stops for good and forgets the guidance.
    void invalidate() override;

private:
    bool mayContinue() const;
    void schedule();
    void generate();
    void applyReply(QUuid epoch, QUuid requestID, const std::optional<QString> &reply, bool cancelled,
                    const QStringList &titles);
    void applyTimeout(QUuid epoch, QUuid requestID);
    void stopWithMessage(const QString &message);
    static std::optional<QString> acceptedReply(const QString &reply);
    static QCoro::Task<void> request(QPointer<LiveMeetingCoach> coach, std::shared_ptr<MeetingCoachLanguageModel> model,
                                     MeetingCoachRequest request, CancellationToken token, QUuid epoch, QUuid requestID,
                                     QStringList titles);

    MeetingCoachGuidance m_guidance;
    std::optional<QString> m_suggestion;
    QStringList m_sourceTitles;
    bool m_isRunning = false;
    bool m_isGenerating = false;
    std::optional<QString> m_message;
    QString m_accountID;
    std::shared_ptr<MeetingCoachLanguageModel> m_model;
    MeetingCoachTimers &m_timers;
    MeetingCoachStore m_store;
    double m_minimumInterval;
    double m_timeout;
    bool m_storageAvailable = true;
    bool m_invalidated = false;
    QUuid m_epoch = QUuid::createUuid();
    std::optional<QUuid> m_meetingID;
    std::function<bool()> m_authority;
    std::optional<MeetingRecord> m_pending;
    // Present from a request's start until its model call has returned, even
    // when cancelled, so that no second call overlaps a winding-down one.
    std::optional<CancellationToken> m_inference;
    std::optional<QUuid> m_inferenceID;
    std::unique_ptr<MeetingCoachTimers::Pending> m_scheduled;
    std::unique_ptr<MeetingCoachTimers::Pending> m_deadline;
    double m_lastStarted = 0;
    std::optional<QString> m_lastFingerprint;
};

} // namespace vrell
