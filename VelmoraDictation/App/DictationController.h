#pragma once

#include "App/DictationMicrophoneHandoff.h"
#include "Audio/AudioRecorder.h"
#include "CancellationToken.h"
#include "Dictation/DictationPhase.h"
#include "Hotkey/HotkeyManager.h"
#include "Injection/DictationDestination.h"
#include "Injection/LiveTyper.h"
#include "Injection/TextInjector.h"
#include "Meetings/MeetingCaptureHooks.h"
#include "Osmet/OsmetNarrationSession.h"
#include "Platform/InputWatch.h"
#include "RecognitionMode.h"
#include "Transcriber.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace vrell {

class Accessibility;
class AuthorizationProvider;
class AudioInput;
class Clock;
class DiagnosticsRecorder;
class DictationIndicator;
class HistoryStore;
class KeyEventPoster;
class KeyEventSource;
class KeyboardLayout;
class Pasteboard;
class Permissions;
class QuorinSpeech;
class SettingsStore;
class Sleeper;
class SoundCuePlayer;
class Workspace;

// The desktop services a dictation controller works with.
struct DictationPlatform {
    AudioInput &audioInput;
    Pasteboard &pasteboard;
    KeyEventSource &keyEvents;
    KeyEventPoster &keyPoster;
    const Workspace &workspace;
    const Accessibility &accessibility;
    const Permissions &permissions;
    InputWatch &inputWatch;
    const KeyboardLayout &keyboardLayout;
    DiagnosticsRecorder &diagnostics;
    const Clock &clock;
    Sleeper &sleeper;
    SoundCuePlayer &cues;
    DictationIndicator &indicator;
    QuorinSpeech &quorinSpeech;
    // Builds the companion application's narration sessions.
    OsmetNarrationFactory makeNarration;
    // False in tests that must not type into the session.
    bool postEvents = true;
    // Defaults: the injector's restore delay and the hotkey manager's later turn.
    TextInjector::Scheduler scheduleRestore = {};
    HotkeyManager::Scheduler scheduleHotkeyInput = {};
};

// Owns one dictation at a time: turns hotkey actions into recording,
// transcription on the current speech engine, polishing, the history entry
// and delivery by paste, live typing or copy-only; drives the recording
// indicator; prepares the engine's model; and answers the shell, the
// settings, the meeting coordinator and the companion narration. Main thread
// only; every asynchronous step re-checks the session, preparation or speech
// epoch it was started for and drops a stale result.
class DictationController final : public QObject {
    Q_OBJECT

public:
    using TranscriberMaker = std::function<std::shared_ptr<Transcriber>(RecognitionMode, std::optional<QString>)>;

    static constexpr double sampleRate = 16000;
    static constexpr double minimumRecordingSeconds = 0.35;
    static constexpr std::chrono::seconds durationLimit{300};
    static constexpr std::chrono::milliseconds errorPhaseDuration{1500};
    static constexpr std::chrono::seconds settingsBannerDuration{5};
    static constexpr double cueVolume = 0.3;

    static inline const QString hotkeyUnavailableMessage = QStringLiteral(
        "macOS isn't allowing the dictation key yet. Enable Velmora Vrell in Accessibility, then retry.");
    static inline const QString narrationStatusText = QStringLiteral(
        "Narrating for Velmora Osmet. Your words will not be typed into other apps.");
    static inline const QString narrationFailureText = QStringLiteral(
        "Osmet narration failed. Review the recording in Velmora Osmet.");

    // Without a transcriber, the engine comes from the settings (or the
    // compute application when it is connected).
    DictationController(SettingsStore &settings, HistoryStore &history, std::shared_ptr<Transcriber> transcriber,
                        bool allowGlobalShortcuts, TranscriberMaker makeTranscriber,
                        const AuthorizationProvider &authorization, DictationPlatform platform,
                        QObject *parent = nullptr);
    ~DictationController() override;

    // Published state; stateChanged() follows every change.
    const DictationPhase &phase() const { return m_phase; }
    const TranscriberState &transcriberState() const { return m_transcriberState; }
    bool isPreparingModel() const { return m_isPreparingModel; }
    bool shortcutIsActive() const { return m_shortcutIsActive; }
    const std::optional<QString> &shortcutError() const { return m_shortcutError; }
    const QString &lastTranscription() const { return m_lastTranscription; }
    bool lastDeliveryNeedsCopy() const { return m_lastDeliveryNeedsCopy; }
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    bool showSettingsStopBanner() const { return m_showSettingsStopBanner; }
    const ShortcutCaptureState &shortcutCapture() const { return m_shortcutCapture; }

    const std::shared_ptr<Transcriber> &transcriber() const { return m_transcriber; }
    const QUuid &speechEpoch() const { return m_speechEpoch; }
    std::optional<QUuid> sessionID() const { return m_sessionID; }
    HotkeyManager &hotkeyManager() { return *m_hotkeyManager; }
    AudioRecorder &recorder() { return m_recorder; }
    OsmetNarrationSession *osmetNarration() const { return m_osmetNarration.get(); }

    // The hotkey engine's action.
    void handle(HotkeyAction action);
    // Finishes the recording (hotkey commit, the finish button, the limit).
    void commitRecording();

    // Speech source and model.
    bool usesSpeechHost() const;
    QCoro::Task<void> prepareModel();
    bool changeRecognition(RecognitionMode mode, const std::optional<QString> &languageCode);
    QCoro::Task<void> checkSpeechHost(QString path);
    QCoro::Task<void> connectSpeechHost(QString path, bool install);
    void useBundledSpeech();

    // Shortcuts, listening and the shell's interruptions.
    bool canChangeShortcuts() const;
    bool canChangeRecognition() const;
    bool canStartMeeting() const;
    bool startListening();
    void stopListening();
    void setCapturingShortcut(bool capturing);
    void updateHotkey(const Hotkey &hotkey);
    bool updateMeetingHotkey(const Hotkey &hotkey);
    bool suspendForUpdatePrompt();
    void endUpdatePrompt();
    void handleMeetingShortcut();
    void stopSessionForSettings();
    void endAuthenticatedSession();

    // Outside hooks.
    void setMeetingHooks(MeetingCaptureHooks hooks) { m_meetingHooks = std::move(hooks); }
    void setOnMeetingShortcut(std::function<void()> action) { m_onMeetingShortcut = std::move(action); }
    // Throws BridgeError with the refusal's code.
    void startOsmetNarration(const QUuid &id, std::function<void(const QVariantMap &)> event);

signals:
    void stateChanged();

private:
    // Session flow.
    void beginRecording();
    void cancelRecording();
    void finishAtDurationLimit(const QUuid &id);
    void finishSession();
    void showError(const QString &message, const QString &hint);
    void playCue(const QString &name);
    void monitorDestinationChanges();
    void handleDestinationInput(const WatchedInput &input);
    void invalidateDestination();
    // Drops a half-finished hold or lock and input scheduled before it.
    void resetHotkeySession(bool locked = false);
    void installHotkey(const Hotkey &hotkey);
    float recorderLevel() const;

    // Transcription and delivery.
    static QCoro::Task<void> transcribeRecording(QPointer<DictationController> self, QUuid id,
                                                 std::shared_ptr<StreamingTranscription> liveSession,
                                                 std::shared_ptr<Transcriber> transcriber, std::vector<float> samples,
                                                 CancellationToken token);
    void deliver(const Transcription &transcription, const QUuid &id, bool hadLiveSession);
    void failTranscription(const QString &message, std::size_t sampleCount);
    void startLiveUpdates(std::shared_ptr<StreamingTranscription> session, const QUuid &id);
    static QCoro::Task<void> consumeLiveUpdates(QPointer<DictationController> self,
                                                std::shared_ptr<StreamingTranscription> session, QUuid id,
                                                CancellationToken token);
    QString polish(const QString &text, bool final, const std::optional<QString> &languageCode) const;
    void remember(const QString &text, const QString &raw, double duration);
    bool canDeliver(bool live);
    void completeDelivery(bool delivered, const QUuid &id);

    // Speech source.
    std::shared_ptr<Transcriber> currentTranscriber();
    std::shared_ptr<class QuorinSpeechClient> speechClient(const QString &path, const QString &identity,
                                                           const QUuid &epoch);
    void reportPreparationProgress(const QUuid &id, bool downloaded, double value);

    // Delayed main-thread work, cancelled through its token.
    CancellationToken after(std::chrono::milliseconds delay, std::function<void(DictationController &)> work);
    static QCoro::Task<void> runAfter(QPointer<DictationController> self, Sleeper &sleeper,
                                      std::chrono::milliseconds delay, CancellationToken token,
                                      std::function<void(DictationController &)> work);
    static void cancel(std::optional<CancellationToken> &task);

    // Narration.
    void narrationPhaseChanged(OsmetNarrationState state);
    bool narrationIsActive() const;
    bool microphoneGranted() const;

    void recordDiagnostics(const QString &component, const QMap<QString, QString> &fields);
    template <typename Value> void publish(Value &field, Value value);

    SettingsStore &m_settings;
    HistoryStore &m_history;
    TranscriberMaker m_makeTranscriber;
    bool m_allowGlobalShortcuts;
    const AuthorizationProvider &m_authorization;
    DictationPlatform m_platform;

    DictationPhase m_phase = DictationPhase::idle();
    TranscriberState m_transcriberState = TranscriberState::modelMissing();
    bool m_isPreparingModel = false;
    bool m_shortcutIsActive = false;
    std::optional<QString> m_shortcutError;
    QString m_lastTranscription;
    bool m_lastDeliveryNeedsCopy = false;
    std::optional<QString> m_statusMessage;
    bool m_showSettingsStopBanner = false;
    ShortcutCaptureState m_shortcutCapture;

    std::shared_ptr<Transcriber> m_transcriber;
    AudioRecorder m_recorder;
    TextInjector m_injector;
    std::unique_ptr<HotkeyManager> m_hotkeyManager;
    LiveTyper m_liveTyper;

    std::optional<QUuid> m_sessionID;
    std::optional<DictationDestination> m_destination;
    std::shared_ptr<StreamingTranscription> m_liveSession;
    std::optional<CancellationToken> m_liveUpdatesTask;
    std::optional<CancellationToken> m_transcriptionTask;
    std::optional<CancellationToken> m_durationLimitTask;
    std::optional<CancellationToken> m_bannerDismissTask;
    std::optional<CancellationToken> m_errorDismissTask;
    bool m_watchingInput = false;
    bool m_reachedDurationLimit = false;
    bool m_updatePromptPresented = false;
    bool m_resumeAfterUpdatePrompt = false;
    std::optional<QUuid> m_preparationID;
    std::unique_ptr<OsmetNarrationSession> m_osmetNarration;
    QUuid m_speechEpoch;
    MeetingCaptureHooks m_meetingHooks;
    std::function<void()> m_onMeetingShortcut;
    DictationMicrophoneHandoff m_meetingMicrophoneHandoff;
};

} // namespace vrell
