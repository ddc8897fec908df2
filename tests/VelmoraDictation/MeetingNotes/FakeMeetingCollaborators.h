/*
 * Doubles that let a test play the engine, sessions, model download, summarizer and dictation side
 * of a meeting. A test sets public fields, and the doubles read the outcome fields only after
 * their gate lets the call through, so a change made while a call is held still counts. The engine
 * gives its sessions one shared script and gives each a log of its own, which the test reads
 * through the engine. Scripted failures surface as std::runtime_error and scripted cancellations
 * as CancelledError.
 */
#pragma once

#include "AsyncEvent.h"
#include "CancellableWait.h"
#include "CancellationToken.h"
#include "MeetingNotes/LanguageModelDownloading.h"
#include "MeetingNotes/MeetingDictationLink.h"
#include "MeetingSummary/MeetingSummarizer.h"
#include "Meetings/MeetingEngineProviding.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <stdexcept>
#include <vector>

namespace vrell::testing {

// Waits until the test opens the gate; an open gate lets everything through.
class FakeGate {
public:
    // Ends with a cancellation once `token` is cancelled while closed.
    QCoro::Task<void> pass(CancellationToken token = {}) const
    {
        // No event means the gate was never closed, so the call goes straight on.
        if (m_event) {
            QCoro::Task<void> opened = awaitFuture(m_event->future(), token);
            co_await opened;
        }
    }
    // Starts a fresh unset event instead of reusing the old one, so a gate that was opened can be
    // closed again for later calls.
    void close() { m_event = AsyncEvent(); }
    void open()
    {
        // A gate that was never closed has nothing to set. The event is kept after opening, so
        // calls that arrive later also pass.
        if (m_event)
            m_event->set();
    }

private:
    std::optional<AsyncEvent> m_event;
};

// Test double of one meeting session: start, finish and cancel do what the
// test scripted, and the test delivers segments, levels and issues through
// the callbacks the coordinator gave.
class FakeMeetingSession final : public MeetingSessionDriving {
public:
    // Read through a shared pointer at the moment of each call, so edits reach sessions that
    // already exist.
    struct Script {
        FakeGate startGate;
        std::optional<QString> startFailure;
        // Wins over `startFailure` when both are set, because start() tests it first.
        bool startCancels = false;
        FakeGate finishGate;
        // Copied out by finish(), so several sessions can end with the same result.
        MeetingSessionResult result;
        std::optional<QString> finishFailure;
        bool finishCancels = false;
        std::optional<QString> resumeFailure;
        std::optional<QString> pauseFailure;
    };

    // What happened to one session; it outlives the session.
    struct Log {
        MeetingSessionCallbacks callbacks;
        // Set by revokeCapture() and read by start() after its gate: revoking a session whose
        // start is still held turns that start into a cancellation.
        bool revoked = false;
        int starts = 0;
        // Pauses and resumes count successes only, since a scripted failure throws before the
        // increment; starts and finishes count attempts.
        int pauses = 0;
        int resumes = 0;
        int finishes = 0;
        int revocations = 0;
        // More than a record: a count above zero makes finish() throw CancelledError.
        int cancels = 0;
    };

    FakeMeetingSession(QUuid id, std::shared_ptr<Log> log, std::shared_ptr<Script> script)
        : m_id(id)
        , m_log(std::move(log))
        , m_script(std::move(script))
    {
    }

    QUuid id() const override { return m_id; }
    QCoro::Task<void> start() override
    {
        // Counted before the gate, so a test can see that a start is under way while it is held
        // there.
        ++m_log->starts;
        // No token is passed, so only opening the gate releases this wait; a revocation in the
        // meantime is noticed afterwards.
        QCoro::Task<void> waiting = m_script->startGate.pass();
        co_await waiting;
        if (m_script->startCancels || m_log->revoked)
            throw CancelledError();
        if (m_script->startFailure)
            throw std::runtime_error(m_script->startFailure->toStdString());
    }
    void pauseForDictation() override
    {
        if (m_script->pauseFailure)
            throw std::runtime_error(m_script->pauseFailure->toStdString());
        ++m_log->pauses;
    }
    void resumeAfterDictation() override
    {
        if (m_script->resumeFailure)
            throw std::runtime_error(m_script->resumeFailure->toStdString());
        ++m_log->resumes;
    }
    QCoro::Task<MeetingSessionResult> finish() override
    {
        ++m_log->finishes;
        QCoro::Task<void> waiting = m_script->finishGate.pass();
        co_await waiting;
        // Checked after the wait, so cancel() called while finish() is held takes effect once the
        // gate opens. Cancellation takes precedence over `finishFailure`.
        if (m_script->finishCancels || m_log->cancels > 0)
            throw CancelledError();
        if (m_script->finishFailure)
            throw std::runtime_error(m_script->finishFailure->toStdString());
        co_return m_script->result;
    }
    void revokeCapture() override
    {
        m_log->revoked = true;
        ++m_log->revocations;
    }
    QCoro::Task<void> cancel() override
    {
        // Completes at once and does not open the finish gate; a held finish() still needs the
        // test to open it.
        ++m_log->cancels;
        co_return;
    }

private:
    QUuid m_id;
    std::shared_ptr<Log> m_log;
    std::shared_ptr<Script> m_script;
};

// Test double of the meeting engine: preparation reports the progress the
// test sets, waits at its gate and then ends as scripted; each session it
// makes follows `script`.
class FakeMeetingEngine final : public MeetingEngineProviding {
public:
    // The arguments of one makeSession() call. Its index in `made` matches the index of that
    // session's log in `sessions`. The field order matters, because makeSession() fills it by
    // position.
    struct MadeSession {
        QUuid id;
        QString accountID;
        QString directory;
        bool microphoneOnly = false;
        std::optional<QString> deviceUID;
        bool diarization = false;
    };

    bool isReady() const override { return ready; }
    QCoro::Task<void> prepare(bool diarization, std::function<void(double)> progress, CancellationToken token) override
    {
        preparedWithDiarization.push_back(diarization);
        prepareTokens.push_back(token);
        // All progress is reported before the gate, so with the gate closed a test can examine the
        // state after the last value.
        for (double value : progressValues)
            progress(value);
        // Here the token does reach the gate: cancelling a held preparation throws from this wait
        // and leaves `ready` as it was.
        QCoro::Task<void> waiting = prepareGate.pass(token);
        co_await waiting;
        // Assigned before the failure check, so a failing preparation also takes this value. A
        // test that wants the engine unready after a failure sets `readyAfterPreparation` to
        // false.
        ready = readyAfterPreparation;
        if (prepareFailure)
            throw std::runtime_error(prepareFailure->toStdString());
    }
    std::unique_ptr<MeetingSessionDriving> makeSession(const QUuid &id, const QString &accountID,
                                                       const QString &directory, bool microphoneOnly,
                                                       const std::optional<QString> &deviceUID, bool diarization,
                                                       MeetingSessionCallbacks callbacks) override
    {
        made.push_back({id, accountID, directory, microphoneOnly, deviceUID, diarization});
        // Owned by both `sessions` and the session, so counts and callbacks stay readable after
        // the coordinator drops the session.
        auto log = std::make_shared<FakeMeetingSession::Log>();
        log->callbacks = std::move(callbacks);
        sessions.push_back(log);
        return std::make_unique<FakeMeetingSession>(id, log, script);
    }

    bool ready = true;
    bool readyAfterPreparation = true;
    std::vector<double> progressValues;
    FakeGate prepareGate;
    std::optional<QString> prepareFailure;
    std::vector<bool> preparedWithDiarization;
    std::vector<CancellationToken> prepareTokens;
    std::shared_ptr<FakeMeetingSession::Script> script = std::make_shared<FakeMeetingSession::Script>();
    std::vector<MadeSession> made;
    std::vector<std::shared_ptr<FakeMeetingSession::Log>> sessions;

    // Null until a session is made. The pointer stays valid while `sessions` holds the log.
    FakeMeetingSession::Log *latest() const { return sessions.empty() ? nullptr : sessions.back().get(); }
};

// Test double of the language model's download: reports the progress the
// test sets, waits at its gate (or until cancelled), then installs the model
// or fails as scripted.
class FakeLanguageModelDownload final : public LanguageModelDownloading {
public:
    bool isInstalled() const override { return installed; }
    QCoro::Task<void> download(std::function<void(double)> progress, CancellationToken token) override
    {
        ++downloads;
        for (double value : progressValues)
            progress(value);
        try {
            QCoro::Task<void> waiting = awaitFuture(gate.future(), token);
            co_await waiting;
        } catch (const CancelledError &) {
            // Counted and rethrown, so the caller still sees the cancellation, and `installed`
            // keeps its value.
            ++cancellations;
            throw;
        }
        if (failure)
            throw std::runtime_error(failure->toStdString());
        installed = true;
    }

    bool installed = false;
    std::vector<double> progressValues;
    // Open unless the test resets it.
    AsyncEvent gate = opened();
    std::optional<QString> failure;
    int downloads = 0;
    int cancellations = 0;

private:
    // Gives the default gate an event that is already set, so a download does not wait unless the
    // test assigns a new one.
    static AsyncEvent opened()
    {
        AsyncEvent event;
        event.set();
        return event;
    }
};

// Test double of the summarizer: reports the scripted progress, waits at its
// gate, then returns `result` or throws.
class FakeMeetingSummarizer final : public MeetingSummarizer {
public:
    struct Call {
        QList<MeetingSegment> segments;
        QMap<QString, QString> roster;
        std::optional<QString> language;
        MeetingSummaryContext context;
    };

    QCoro::Task<MeetingNotes> notes(QList<MeetingSegment> segments, QMap<QString, QString> roster,
                                    std::optional<QString> language, MeetingSummaryContext context,
                                    ProgressReport progress, CancellationToken token) const override
    {
        calls.push_back({segments, roster, language, context});
        for (const MeetingSummaryProgress &step : progressSteps) {
            // Each report is awaited before the next, so the receiver handles the steps one by one
            // and in order.
            QCoro::Task<void> reporting = progress(step);
            co_await reporting;
        }
        // Passed without the token: a cancelled call stays here until the gate opens, and the
        // token is checked only at the end.
        QCoro::Task<void> waiting = gate.pass();
        co_await waiting;
        if (failure)
            throw std::runtime_error(failure->toStdString());
        if (cancels)
            throw CancelledError();
        // Comes last, so a scripted failure is thrown even when the token has been cancelled too.
        token.throwIfCancelled();
        co_return result;
    }

    // Recorded and passed by a const call, as the summarizer's is.
    mutable std::vector<Call> calls;
    std::vector<MeetingSummaryProgress> progressSteps;
    mutable FakeGate gate;
    std::optional<QString> failure;
    bool cancels = false;
    MeetingNotes result;
};

// Test double of the account's dictation controller.
class FakeMeetingDictation final : public MeetingDictationLink {
public:
    bool canStartMeeting() const override { return canStart; }
    bool isNarrationActive() const override { return narrationActive; }
    QString hotkeyDisplayName() const override { return QStringLiteral("⌥Space"); }
    // Kept so that a test can call the hooks as the dictation controller would.
    void setMeetingHooks(MeetingCaptureHooks installed) override { hooks = std::move(installed); }

    // Changing `canStart` or `narrationActive` notifies nobody; a test calls this afterwards to
    // emit the signal.
    void changePhase() { emit phaseChanged(); }

    bool canStart = true;
    bool narrationActive = false;
    MeetingCaptureHooks hooks;
};

} // namespace vrell::testing
