#pragma once

#include "App/DelayedWork.h"
#include "App/DeliveryGate.h"
#include "App/DictationKeyMenuBarGuard.h"
#include "App/DictationMicrophoneHandoff.h"
#include "App/DictationPolisher.h"
#include "App/DictationShortcuts.h"
#include "App/LivePreview.h"
#include "App/OsmetNarrationHost.h"
#include "App/SpeechSource.h"
#include "Audio/AudioRecorder.h"
#include "CancellationToken.h"
#include "Dictation/DictationPhase.h"
#include "Hotkey/HotkeyManager.h"
#include "Injection/TextInjector.h"
#include "Meetings/MeetingCaptureHooks.h"
#include "Transcriber.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <deque>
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
    // Defaults: the injector's restore delay and the hotkey manager's later turn.
    TextInjector::Scheduler scheduleRestore = {};
    HotkeyManager::Scheduler scheduleHotkeyInput = {};
};

// Runs one dictation session at a time, from the hotkey's action through
// recording, transcription, polish and the history entry to delivery, with
// its time limits, cues and indicator.
//
// The engine comes from the speech source, delivery goes through the gate
// (and the live preview), the hotkey from the shortcuts, and companion
// narrations run in the narration host; the controller refuses what must
// wait for a running session. Main thread only; every asynchronous step
// re-checks the session it was started for and drops a stale result.
class DictationController final : public QObject {
    Q_OBJECT

public:
    using TranscriberMaker = SpeechSource::TranscriberMaker;

    static constexpr double sampleRate = 16000;
    static constexpr double minimumRecordingSeconds = 0.35;
    static constexpr std::chrono::seconds durationLimit{300};
    static constexpr std::chrono::milliseconds errorPhaseDuration{1500};
    static constexpr std::chrono::seconds settingsBannerDuration{5};
    static constexpr double cueVolume = 0.3;

    static inline const QString narrationStatusText = QStringLiteral(
        "Narrating for Velmora Osmet. Your words will not be typed into other apps.");
    static inline const QString narrationFailureText = QStringLiteral(
        "Osmet narration failed. Review the recording in Velmora Osmet.");

    // The own engines come from `makeTranscriber`; the compute application's
    // shared speech replaces them while it is connected.
    DictationController(SettingsStore &settings, HistoryStore &history, TranscriberMaker makeTranscriber,
                        const AuthorizationProvider &authorization, DictationPlatform platform,
                        QObject *parent = nullptr);
    ~DictationController() override;

    // Published state; stateChanged() follows every change, the speech
    // source's included.
    const DictationPhase &phase() const { return m_phase; }
    const QString &lastTranscription() const { return m_lastTranscription; }
    bool lastDeliveryNeedsCopy() const { return m_lastDeliveryNeedsCopy; }
    // What "Copy Last Dictation" gives: the words of the latest dictation
    // that could not be delivered, for as long as they wait (a later,
    // delivered dictation leaves them waiting), else the last text.
    const QString &wordsToCopy() const { return m_waitingWords ? *m_waitingWords : m_lastTranscription; }
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    bool showSettingsStopBanner() const { return m_showSettingsStopBanner; }

    // The engine, its model and the speech source; changes are refused while
    // dictation, a narration or the meeting's model preparation runs.
    SpeechSource &speech() { return m_speech; }
    const SpeechSource &speech() const { return m_speech; }
    // Listening for the hotkey and the meeting shortcut; changes go through
    // the controller, which refuses them while dictation or a meeting is busy.
    const DictationShortcuts &shortcuts() const { return m_shortcuts; }
    HotkeyManager &hotkeyManager() { return m_shortcuts.hotkeyManager(); }
    std::optional<QUuid> sessionID() const { return m_sessionID; }
    AudioRecorder &recorder() { return m_recorder; }
    OsmetNarrationSession *osmetNarration() const { return m_narration.session(); }

    // The hotkey engine's action.
    void handle(HotkeyAction action);
    // Finishes the recording (hotkey commit, the finish button, the limit).
    void commitRecording();
    // Puts wordsToCopy() on the clipboard; once there, no words wait.
    void copyLastDictation();

    // Shortcuts, listening and the shell's interruptions.
    bool canChangeShortcuts() const;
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
    // Whichever way a recording ends, the diagnostics no longer say it runs.
    void recordCaptureStopped(std::size_t sampleCount);
    void finishAtDurationLimit(const QUuid &id);
    void finishSession();
    // The indicator once a session ends with nothing of its own to tell:
    // hidden, unless earlier words still wait, whose hint the session's
    // recording replaced.
    void hideIndicatorUnlessWordsWait();
    void showError(const QString &message, const QString &hint);
    void playCue(const QString &name);

    // Transcription and delivery.
    static QCoro::Task<void> transcribeRecording(QPointer<DictationController> self, QUuid id,
                                                 std::shared_ptr<StreamingTranscription> liveSession,
                                                 std::shared_ptr<Transcriber> transcriber, std::vector<float> samples,
                                                 CancellationToken token);
    void deliver(const Transcription &transcription, const QUuid &id, bool hadLiveSession);
    void failTranscription(const QString &message, std::size_t sampleCount);
    void remember(const QString &text, const QString &raw, double duration);
    void completeDelivery(bool delivered, const QUuid &id);
    // Ends the session delivering its paste now, for a new one to begin,
    // and tells once the paste has ended whether the destination read it.
    void judgeOnceThePasteEnds();
    void recordDelivery(bool delivered);
    // What the user is told of a delivery's words.
    void tellDelivery(bool delivered, const QString &words, bool reachedLimit);
    // Ends a session that delivers nothing: what was typed live is erased.
    void endWithoutWords();
    // The key is up and the commit will follow: the words are worked out
    // meanwhile, and delivered once it comes.
    void transcribeAhead();
    // Ends the capture and starts transcribing what was recorded.
    void stopAndTranscribe();
    // The words are worked out: delivered once due.
    void transcribed(const Transcription &transcription, const QUuid &id, bool hadLiveSession);
    // The words worked out go once the commit awaited has come and every
    // dictation spoken before them is kept.
    void deliverWhenDue();
    // A dictation begins while the last one's words are being transcribed.
    void supersedeTranscription();
    // The words of the dictation `id` are still wanted: its own session
    // runs, or a later one superseded it.
    bool awaitsWords(const QUuid &id) const;
    // A superseded dictation's transcription ended: its words, or none
    // where it failed. Each is kept in the order spoken.
    void supersededTranscribed(const QUuid &id, std::optional<Transcription> words);
    void keepSupersededInOrder();
    // The words of a dictation superseded so, told ready to copy.
    void keepForCopying(const Transcription &transcription);
    // The paste's keystroke was posted: delivered once the desktop has taken
    // it, unless the user pressed the dictation key again meanwhile, where
    // the desktop adds held keys to posted ones, and the destination has not
    // read the paste by then.
    void completePaste(const QUuid &id);
    void dictationKeyDownChanged(bool down);

    // A dictation or narration runs, or the meeting prepares its models:
    // the engine, the shortcuts and a new narration or meeting wait.
    bool isOccupied() const;
    void narrationStateChanged(OsmetNarrationState state);

    void recordDiagnostics(const QString &component, const QMap<QString, QString> &fields);
    template <typename Value> void publish(Value &field, Value value)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit stateChanged();
    }

    SettingsStore &m_settings;
    HistoryStore &m_history;
    const AuthorizationProvider &m_authorization;
    DictationPlatform m_platform;

    DictationPhase m_phase = DictationPhase::idle();
    QString m_lastTranscription;
    bool m_lastDeliveryNeedsCopy = false;
    // Words told ready to copy and not copied since.
    std::optional<QString> m_waitingWords;
    std::optional<QString> m_statusMessage;
    bool m_showSettingsStopBanner = false;

    DictationPolisher m_polisher{m_settings};
    SpeechSource m_speech;
    AudioRecorder m_recorder;
    TextInjector m_injector;
    DeliveryGate m_gate;
    LivePreview m_live;
    OsmetNarrationHost m_narration;
    DictationShortcuts m_shortcuts;
    DictationKeyMenuBarGuard m_menuBarGuard;

    std::optional<QUuid> m_sessionID;
    std::optional<CancellationToken> m_transcriptionTask;
    // Dictations whose transcription still ran as the next began, oldest
    // first; one that has ended waits for those before it.
    struct SupersededTranscription {
        QUuid session;
        CancellationToken task;
        bool ended = false;
        std::optional<Transcription> words;
    };
    std::deque<SupersededTranscription> m_superseded;
    // Transcribing began at the release told ahead; the commit is awaited.
    bool m_commitAwaited = false;
    // The session's words, worked out and not yet due.
    struct TranscribedWords {
        Transcription transcription;
        QUuid session;
        bool hadLiveSession = false;
    };
    std::optional<TranscribedWords> m_transcribed;
    DelayedWork m_durationLimit;
    DelayedWork m_errorDismissal;
    DelayedWork m_bannerDismissal;
    bool m_reachedDurationLimit = false;
    // The words of the session are on their way to the destination.
    bool m_isDelivering = false;
    // Their paste's keystroke has been posted.
    bool m_pasteOnItsWay = false;
    // Presses of the dictation key heard so far.
    quint64 m_dictationKeyPresses = 0;
    MeetingCaptureHooks m_meetingHooks;
    std::function<void()> m_onMeetingShortcut;
    DictationMicrophoneHandoff m_meetingMicrophoneHandoff;
};

} // namespace vrell
