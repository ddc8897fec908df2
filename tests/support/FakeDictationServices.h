#pragma once

#include "App/AuthorizationProvider.h"
#include "App/DictationIndicator.h"
#include "App/Sleeper.h"
#include "App/SoundCuePlayer.h"
#include "AsyncEvent.h"
#include "Integrations/QuorinSpeech.h"
#include "Meetings/MeetingCaptureHooks.h"
#include "Osmet/OsmetNarrationSession.h"
#include "Platform/InputWatch.h"

#include <QList>
#include <QStringList>

namespace vrell::testing {

// Test double of the recording indicator: remembers each call.
class FakeDictationIndicator final : public DictationIndicator {
public:
    void show(LevelProvider levelProvider) override;
    void showLocked() override { calls.append(QStringLiteral("locked")); }
    void showTranscribing() override { calls.append(QStringLiteral("transcribing")); }
    void showHint(const QString &hint) override { calls.append(QStringLiteral("hint:") + hint); }
    void showOsmet(bool paused, LevelProvider levelProvider) override;
    void hide() override { calls.append(QStringLiteral("hide")); }
    void setOnStop(std::function<void()> action) override { onStop = std::move(action); }

    QString last() const { return calls.isEmpty() ? QString() : calls.last(); }

    QStringList calls;
    LevelProvider levelProvider;
    std::function<void()> onStop;
};

// Test double of the controller's timed waits: a wait ends only when the
// test fires its duration, or when it is cancelled.
class ManualSleeper final : public Sleeper {
public:
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancellationToken token) override;

    // Ends every wait of that duration pending now; how many there were.
    int fire(std::chrono::milliseconds duration);
    int pending(std::chrono::milliseconds duration) const;

private:
    struct Wait {
        std::chrono::milliseconds duration;
        AsyncEvent wake;
    };
    QList<Wait> m_waits;
};

// Test double of the cue player: remembers the names played.
class FakeSoundCuePlayer final : public SoundCuePlayer {
public:
    void play(const QString &name, double volume) override
    {
        played.append(name);
        lastVolume = volume;
    }
    QStringList played;
    double lastVolume = 0;
};

// Test double of the input watch: the test delivers input by hand.
class FakeInputWatch final : public InputWatch {
public:
    void start(Handler handler) override
    {
        m_handler = std::move(handler);
        ++starts;
    }
    void stop() override { m_handler = nullptr; }
    QString activeWindow() const override { return active; }
    bool isWatching() const { return bool(m_handler); }
    void deliver(const WatchedInput &input)
    {
        if (m_handler)
            m_handler(input);
    }
    int starts = 0;
    // The window the session names active; empty where it names none.
    QString active;

private:
    Handler m_handler;
};

// Test double of the account session check.
class FakeAuthorization final : public AuthorizationProvider {
public:
    bool isAuthorized() const override { return authorized; }
    bool authorized = true;
};

// Test double of the meeting coordinator's hooks: counts the hand-off calls
// and refuses the microphone when told to.
class FakeMeetingCoordinator {
public:
    MeetingCaptureHooks hooks();

    bool active = false;
    bool preparingModels = false;
    std::optional<QString> refusal;
    int captureBegan = 0;
    int captureEnded = 0;
};

// Test double of the narration the companion application drives.
class FakeOsmetNarration final : public OsmetNarrationSession {
public:
    explicit FakeOsmetNarration(OsmetNarrationSetup setup)
        : setup(std::move(setup))
    {
    }

    QUuid id() const override { return setup.id; }
    void start() override;
    // A session records from its start on.
    OsmetNarrationState state() const override { return reached.value_or(OsmetNarrationState::Recording); }
    bool isActive() const override;
    void pause() override { moveTo(OsmetNarrationState::Paused); }
    void resume() override { moveTo(OsmetNarrationState::Recording); }
    void finish(const QString &reason) override;
    void cancel(const QString &reason) override;

    void moveTo(OsmetNarrationState next);

    OsmetNarrationSetup setup;
    std::optional<OsmetNarrationState> reached;
    QStringList reasons;
    std::optional<QString> startError;
};

// Test double of the compute application's shared speech: clients whose
// requests run the access check first and then answer as the test says.
class FakeQuorinSpeech final : public QuorinSpeech {
public:
    class Client final : public QuorinSpeechClient {
    public:
        Client(FakeQuorinSpeech &owner, QString epoch, AccessCheck check)
            : epoch(std::move(epoch))
            , check(std::move(check))
            , m_owner(owner)
        {
        }
        QCoro::Task<void> checkAvailability(QString modelID) override;
        QCoro::Task<void> setup(QString modelID) override;
        QCoro::Task<void> prepare(QString modelID) override;
        // Runs are not part of this double: they fail as unavailable.
        QCoro::Task<QString> begin(QString modelID, std::optional<QString> languageCode) override;
        QCoro::Task<void> append(std::vector<float> samples, QString runID, qint64 sequence,
                                 CancellationToken token) override;
        QCoro::Task<Transcription> finish(QString runID, CancellationToken token) override;
        QCoro::Task<void> cancel(QString runID) override;
        QCoro::Task<void> previews(QString runID, std::function<void(LiveTranscript)> update,
                                   CancellationToken token) override;

        QString epoch;
        AccessCheck check;

    private:
        QCoro::Task<void> request(QString name);
        FakeQuorinSpeech &m_owner;
    };

    QString connectionIdentity(const QString &path) override;
    std::shared_ptr<QuorinSpeechClient> makeClient(const QString &path, const QString &identity, const QString &epoch,
                                                   AccessCheck check) override;
    std::shared_ptr<Transcriber> makeTranscriber(std::shared_ptr<QuorinSpeechClient> client, RecognitionMode mode,
                                                 std::optional<QString> languageCode) override;

    // Lets held requests go on.
    void release();

    std::optional<QuorinComputeConnectionError> connectionError;
    bool holdRequests = false;
    QStringList requests;
    QList<std::shared_ptr<Client>> clients;
    int transcribersMade = 0;

private:
    AsyncEvent m_gate;
};

} // namespace vrell::testing
