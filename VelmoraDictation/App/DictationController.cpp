/*
 * Carries a dictation from the hotkey's press to its words in the destination, or to words kept
 * for copying when they cannot get there. A press opens a session and starts the recorder; the
 * release hands the samples to an engine in a coroutine, and the result passes through
 * deliverWhenDue to live correction or a paste. Late callbacks compare their id with m_sessionID,
 * so an answer for an ended session leaves the current one alone. A press during transcription
 * moves the unfinished session to m_superseded, whose words are settled in spoken order before the
 * current ones.
 */
#include "DictationController.h"

#include "App/AuthorizationProvider.h"
#include "App/DictationIndicator.h"
#include "App/SoundCuePlayer.h"
#include "Clock.h"
#include "Platform/KeyEventPoster.h"
#include "Support/HistoryStore.h"
#include "Support/RuntimeDiagnostics.h"
#include "Support/SettingsStore.h"
#include "TextUtilities.h"

namespace vrell {

namespace {

const QString startCue = QStringLiteral("Tink");
const QString errorCue = QStringLiteral("Basso");
const QString microphoneHint = QStringLiteral("Couldn’t access the microphone");
const QString failedDictationHint = QStringLiteral("Couldn’t finish that dictation");
const QString noSpeechStatus = QStringLiteral("No speech recognized. Try speaking a little closer to the microphone.");
const QString copyOnlyStatus = QStringLiteral("Destination changed. Use Copy Last Dictation to insert your words.");
const QString readyToCopyHint = QStringLiteral("Dictation ready to copy");
const QString fiveMinuteStatus = QStringLiteral("Stopped at five minutes. Start again to keep dictating.");
const QString limitReachedStatus = QStringLiteral("Five-minute limit reached. Finishing your dictation…");

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

DictationController::DictationController(SettingsStore &settings, HistoryStore &history,
                                         TranscriberMaker makeTranscriber, const AuthorizationProvider &authorization,
                                         DictationPlatform platform, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_history(history)
    , m_authorization(authorization)
    , m_platform(std::move(platform))
    , m_speech({settings, authorization, m_platform.quorinSpeech, m_platform.diagnostics}, std::move(makeTranscriber),
               [this] { return !isOccupied(); })
    , m_recorder(m_platform.audioInput)
    , m_injector(m_platform.pasteboard, m_platform.keyPoster, m_platform.workspace, m_platform.scheduleRestore)
    , m_gate({m_platform.workspace, m_platform.accessibility, m_platform.permissions, m_platform.inputWatch,
              authorization, settings, m_platform.keyPoster},
             [this] { return m_phase.is<DictationPhase::Recording>(); })
    , m_live(m_platform.keyPoster, m_injector, m_gate, [this](const QString &text) { return m_polisher.live(text); })
    , m_narration({m_platform.makeNarration, m_recorder, m_speech, settings, authorization, m_platform.permissions},
                  [this](OsmetNarrationState state) { narrationStateChanged(state); })
    , m_shortcuts({settings, authorization, m_platform.keyEvents, m_platform.keyPoster, m_platform.permissions,
                   m_platform.keyboardLayout, m_platform.diagnostics, m_platform.clock},
                  m_platform.scheduleHotkeyInput)
    , m_menuBarGuard([this] { return m_shortcuts.isActive() ? std::optional(m_settings.hotkey()) : std::nullopt; })
    , m_durationLimit(m_platform.sleeper)
    , m_errorDismissal(m_platform.sleeper)
    , m_bannerDismissal(m_platform.sleeper)
{
    connect(&m_speech, &SpeechSource::changed, this, &DictationController::stateChanged);
    connect(&m_speech, &SpeechSource::recognitionChanged, this,
            [this] { publish(m_statusMessage, std::optional<QString>()); });
    connect(&m_shortcuts, &DictationShortcuts::changed, this, &DictationController::stateChanged);
    connect(&m_shortcuts.hotkeyManager(), &HotkeyManager::actionTriggered, this, &DictationController::handle);
    connect(&m_shortcuts.hotkeyManager(), &HotkeyManager::dictationKeyDownChanged, this,
            &DictationController::dictationKeyDownChanged);
    connect(&m_shortcuts.hotkeyManager(), &HotkeyManager::commitAhead, this, &DictationController::transcribeAhead);
    // What live typing has not sent yet no longer goes: the words end here.
    connect(&m_shortcuts.hotkeyManager(), &HotkeyManager::escapePressed, this, [this] {
        if (m_phase.is<DictationPhase::Recording>())
            m_live.stopRevising();
    });
    connect(&m_shortcuts.hotkeyManager(), &HotkeyManager::meetingShortcutPressed, this,
            &DictationController::handleMeetingShortcut);
    // The indicator is not owned here and may call back at any time, hence the guarded pointer;
    // the destructor takes the handler away again.
    m_platform.indicator.setOnStop([self = QPointer<DictationController>(this)] {
        if (self)
            self->commitRecording();
    });
}

DictationController::~DictationController()
{
    m_platform.indicator.setOnStop({});
}

void DictationController::recordDiagnostics(const QString &component, const QMap<QString, QString> &fields)
{
    m_platform.diagnostics.record(component, fields);
}

// MARK: Hotkey actions and the session flow

void DictationController::handle(HotkeyAction action)
{
    if (m_narration.isActive()) {
        if (action == HotkeyAction::Commit || action == HotkeyAction::Cancel)
            m_narration.finish(QStringLiteral("vrell_stop"));
        return;
    }
    recordDiagnostics(
        QStringLiteral("action"),
        {{QStringLiteral("action"), hotkeyActionName(action)}, {QStringLiteral("phase"), m_phase.text()}});
    switch (action) {
    case HotkeyAction::Begin:
        // The held state is set after this call, not before, because beginRecording may finish an
        // earlier session and reset live typing on its way.
        beginRecording();
        // The hotkey's key-down: the key stays down until it commits or locks.
        m_live.setKeysHeld(true);
        break;
    case HotkeyAction::Commit:
        commitRecording();
        break;
    case HotkeyAction::Cancel:
        cancelRecording();
        break;
    case HotkeyAction::Lock:
        // From here the recording goes on without the key. If Begin was refused there is nothing
        // to lock, and the hotkey session is reset instead.
        m_live.setKeysHeld(false);
        if (m_phase.is<DictationPhase::Recording>())
            m_platform.indicator.showLocked();
        else
            m_shortcuts.resetSession();
        break;
    case HotkeyAction::None:
        break;
    }
}

void DictationController::dictationKeyDownChanged(bool down)
{
    if (down) {
        // completePaste compares this count to learn whether the key went down again while its
        // paste was on the way.
        ++m_dictationKeyPresses;
        // Keys still on their way would reach the application with the
        // user's added, and a modifier they let go of ends the user's
        // shortcut: they are dropped, and what they were to place no longer
        // is where the typing believes.
        if (!m_platform.keyPoster.typesBesideHeldKeys() && m_platform.keyPoster.dropUndelivered())
            m_gate.invalidate();
    }
    m_injector.setUserHoldsKeys(down);
}

// Settles the last delivery, refuses when dictation cannot start, supersedes a running
// transcription, then opens the new session and starts the recorder. The phase becomes Recording
// only once the recorder has started. A refusal resets the hotkey session, so that the shortcut
// does not go on as if a recording were running.
void DictationController::beginRecording()
{
    // A new dictation wins over the last one's words still on their way:
    // those wait for copying rather than meet the keys the user now holds,
    // unless the destination reads their paste. One whose keys have all
    // left for the desktop may still be read: its read, or its end unread,
    // tells.
    if (m_isDelivering && m_sessionID) {
        // Both branches finish the old session before the checks below, so its words are settled
        // even when the new dictation is then refused.
        if (m_pasteOnItsWay && !m_injector.pasteWasRead() && !m_gate.droppedKeys())
            judgeOnceThePasteEnds();
        else
            completeDelivery(m_pasteOnItsWay && m_injector.pasteWasRead(), *m_sessionID);
    }
    if (m_narration.isActive() || m_shortcuts.isUpdatePromptPresented() || m_shortcuts.isCapturing()
        || !m_authorization.isAuthorized() || m_phase.is<DictationPhase::Recording>()) {
        m_shortcuts.resetSession();
        return;
    }
    const std::shared_ptr<Transcriber> transcriber = m_speech.transcriber();
    if (!transcriber->state().isReady()) {
        m_shortcuts.resetSession();
        m_platform.indicator.showHint(transcriber->modelIsDownloaded()
                                          ? QStringLiteral("Voice recognition is warming up…")
                                          : QStringLiteral("Finish setup to start dictating"));
        return;
    }
    if (m_phase.is<DictationPhase::Transcribing>())
        supersedeTranscription();
    m_errorDismissal.cancel();
    publish(m_statusMessage, std::optional<QString>());
    m_reachedDurationLimit = false;

    // The timer, the recorder's limit and the transcription each carry this id, and by it an
    // answer that comes after the session has ended is recognised.
    const QUuid id = QUuid::createUuid();
    m_sessionID = id;
    // The gate opens before live typing is considered, because it is the gate that says whether
    // the origin takes live typing.
    m_gate.open();
    if (m_settings.liveTyping() && m_gate.originTakesLiveTyping())
        m_live.start(*transcriber, m_recorder);
    QPointer<DictationController> self(this);
    // This limit and the timer started at the end of this method both lead to
    // finishAtDurationLimit. The first one moves the phase on from Recording, so the second finds
    // nothing to do.
    m_recorder.setLimitCallback([self, id] {
        if (self)
            self->finishAtDurationLimit(id);
    });

    Q_ASSERT(!m_meetingMicrophoneHandoff.isHeld());
    // The hook that gives the microphone back is held before the meeting is told of the capture,
    // so the failure path below can also run it. The handoff is ended here and again in
    // finishSession, so a second end must do no harm.
    m_meetingMicrophoneHandoff.hold(m_meetingHooks.onDictationCaptureEnded);
    try {
        if (m_meetingHooks.onDictationCaptureBegan)
            m_meetingHooks.onDictationCaptureBegan();
        m_recorder.start(m_settings.microphoneUID());
    } catch (const std::exception &error) {
        // The session is torn down before the error is shown, since showError publishes the Error
        // phase and relies on no session being left behind it.
        m_meetingMicrophoneHandoff.end();
        m_shortcuts.resetSession();
        finishSession();
        showError(errorText(error), microphoneHint);
        return;
    }

    publish(m_phase, DictationPhase::recording());
    // Saved while the user speaks, so the paste does not wait for it.
    m_injector.prepareSnapshot();
    recordDiagnostics(QStringLiteral("capture"),
                      {{QStringLiteral("state"), QStringLiteral("recording")},
                       {QStringLiteral("input"), m_settings.microphoneUID().value_or(QStringLiteral("default"))}});
    playCue(startCue);
    m_platform.indicator.show([self] { return self ? self->m_recorder.level() : 0.0f; });
    m_durationLimit.start(durationLimit, [this, id] { finishAtDurationLimit(id); });
}

// Moves the current session into the superseded queue without stopping its engine. Words already
// transcribed but still waiting go in as ended; a running transcription goes in with its token and
// is marked ended by supersededTranscribed.
void DictationController::supersedeTranscription()
{
    // The user holds the key for new words, which cannot wait for the
    // engine: the last words wait for copying once they are transcribed.
    if (m_sessionID && m_transcribed)
        m_superseded.push_back({*m_sessionID, CancellationToken(), true, m_transcribed->transcription});
    else if (m_sessionID && m_transcriptionTask)
        m_superseded.push_back({*m_sessionID, *m_transcriptionTask, false, std::nullopt});
    // This clears m_transcribed and m_transcriptionTask, so the queue entry above has to be made
    // first. The token is only let go, not cancelled, and the coroutine runs on.
    finishSession();
    publish(m_phase, DictationPhase::idle());
    keepSupersededInOrder();
}

// True for the current session and for superseded ones, so that a coroutine whose session was
// superseded before its engine started still transcribes the recording.
bool DictationController::awaitsWords(const QUuid &id) const
{
    return m_sessionID == id
        || std::any_of(m_superseded.begin(), m_superseded.end(),
                       [&id](const SupersededTranscription &superseded) { return superseded.session == id; });
}

// A failed transcription arrives without words. It is still marked ended, for otherwise it would
// hold back everything queued behind it and the current delivery too.
void DictationController::supersededTranscribed(const QUuid &id, std::optional<Transcription> words)
{
    for (SupersededTranscription &superseded : m_superseded) {
        if (superseded.session == id) {
            superseded.ended = true;
            superseded.words = std::move(words);
            break;
        }
    }
    keepSupersededInOrder();
}

// Keeps words from the front of the queue up to the first session still transcribing. If A and B
// are superseded and B is done first, B stays queued; once A is done, A is kept and then B, so B,
// the newer, ends up as the waiting words.
void DictationController::keepSupersededInOrder()
{
    while (!m_superseded.empty() && m_superseded.front().ended) {
        // The words are moved out before the entry is popped, which destroys it.
        const std::optional<Transcription> kept = std::move(m_superseded.front().words);
        m_superseded.pop_front();
        if (kept)
            keepForCopying(*kept);
    }
    // An emptied queue may have been the last thing the current session's words were waiting for.
    deliverWhenDue();
}

// Treats the words as a delivery that did not reach its destination: they go to the history and
// become the waiting words, replacing earlier ones. Authorization is asked again because it may
// have ended while the engine worked.
void DictationController::keepForCopying(const Transcription &transcription)
{
    if (!m_authorization.isAuthorized())
        return;
    const auto [raw, text] = m_polisher.final(transcription);
    if (text.isEmpty())
        return;
    remember(text, raw, transcription.audioDuration);
    recordDiagnostics(QStringLiteral("delivery"), {{QStringLiteral("dispatched"), RuntimeDiagnostics::text(false)}});
    publish(m_lastDeliveryNeedsCopy, true);
    publish(m_waitingWords, std::optional<QString>(text));
    // A dictation still recording shows its hint as it ends.
    if (!m_phase.isBusy()) {
        publish(m_statusMessage, std::optional<QString>(copyOnlyStatus));
        m_platform.indicator.showHint(readyToCopyHint);
    }
}

// Acts in two states: after transcribeAhead, when the recorder has already stopped and only the
// transcription is left to cancel, and during a recording, whose samples are discarded. Once a
// commit has gone through, a cancel does nothing.
void DictationController::cancelRecording()
{
    if (m_commitAwaited) {
        // An Escape came with the key's release: the words worked out are dropped.
        if (m_transcriptionTask)
            m_transcriptionTask->cancel();
    } else if (m_phase.is<DictationPhase::Recording>()) {
        recordCaptureStopped(m_recorder.stop().size());
        m_meetingMicrophoneHandoff.end();
    } else {
        return;
    }
    endWithoutWords();
}

void DictationController::endWithoutWords()
{
    // Live words are erased while the session still stands; finishSession resets live typing and
    // closes the gate.
    m_live.erase();
    finishSession();
    hideIndicatorUnlessWordsWait();
    publish(m_phase, DictationPhase::idle());
}

void DictationController::recordCaptureStopped(std::size_t sampleCount)
{
    recordDiagnostics(QStringLiteral("capture"),
                      {{QStringLiteral("state"), QStringLiteral("stopped")},
                       {QStringLiteral("samples"), QString::number(sampleCount)},
                       {QStringLiteral("duration"), RuntimeDiagnostics::text(double(sampleCount) / sampleRate)}});
}

void DictationController::finishAtDurationLimit(const QUuid &id)
{
    // A limit left over from an earlier session, or one that fires after the recording has
    // stopped, is ignored.
    if (m_sessionID != id || !m_phase.is<DictationPhase::Recording>())
        return;
    // Read when the delivery is told, so that the user learns why the dictation stopped; the next
    // beginRecording clears it.
    m_reachedDurationLimit = true;
    publish(m_statusMessage, std::optional<QString>(limitReachedStatus));
    m_shortcuts.resetSession();
    commitRecording();
}

// Clears what belongs to one session, from whatever state it is in. It publishes no phase, so
// callers set the next one, and it leaves m_reachedDurationLimit alone. A caller that wants the
// transcription stopped must cancel its token beforehand, as cancelRecording does.
void DictationController::finishSession()
{
    m_isDelivering = false;
    m_pasteOnItsWay = false;
    m_commitAwaited = false;
    m_transcribed.reset();
    m_meetingMicrophoneHandoff.end();
    m_sessionID.reset();
    m_durationLimit.cancel();
    m_live.reset();
    m_gate.close();
    m_injector.stopPreparing();
    m_transcriptionTask.reset();
}

void DictationController::hideIndicatorUnlessWordsWait()
{
    if (m_waitingWords)
        m_platform.indicator.showHint(readyToCopyHint);
    else
        m_platform.indicator.hide();
}

void DictationController::showError(const QString &message, const QString &hint)
{
    recordDiagnostics(QStringLiteral("error"), {{QStringLiteral("message"), message}});
    playCue(errorCue);
    publish(m_statusMessage, std::optional<QString>(message));
    publish(m_phase, DictationPhase::error(message));
    m_platform.indicator.showHint(hint);
    // The error gives way to idle by itself, unless another phase has replaced it by then. A new
    // recording cancels this timer.
    m_errorDismissal.start(errorPhaseDuration, [this] {
        if (m_phase.is<DictationPhase::Error>())
            publish(m_phase, DictationPhase::idle());
    });
}

void DictationController::playCue(const QString &name)
{
    // While meeting notes record, everything the desktop plays is the
    // "others" track: a cue would land in the meeting's audio.
    if (m_settings.soundCues() && !m_meetingHooks.meetingIsActive())
        m_platform.cues.play(name, cueVolume);
}

// MARK: Transcription and delivery

void DictationController::transcribeAhead()
{
    if (m_narration.isActive() || !m_phase.is<DictationPhase::Recording>() || !m_sessionID)
        return;
    // The commit follows once no Escape can still come with the release;
    // the hotkey session stays as it is until then, so that an Escape cancels.
    m_commitAwaited = true;
    // The flag has to be set before this call: an engine that answers at once would otherwise have
    // its words delivered while an Escape can still come.
    stopAndTranscribe();
}

// Ends a narration, releases words that transcribeAhead is holding, or stops the recording and
// transcribes it. In the second case the words go out now if the engine is done, and otherwise as
// soon as transcribed receives them.
void DictationController::commitRecording()
{
    if (m_narration.isActive()) {
        m_narration.finish(QStringLiteral("vrell_stop"));
        return;
    }
    if (m_commitAwaited) {
        m_commitAwaited = false;
        m_shortcuts.resetSession();
        deliverWhenDue();
        return;
    }
    if (!m_phase.is<DictationPhase::Recording>() || !m_sessionID)
        return;
    m_shortcuts.resetSession();
    stopAndTranscribe();
}

void DictationController::stopAndTranscribe()
{
    // Copied because the session may end inside this method, when the engine answers at once, and
    // m_sessionID is then empty.
    const QUuid id = *m_sessionID;
    // The words wait on the engine alone: transcription starts before the
    // stream closes, the meeting gets its microphone back and the indicator
    // changes.
    std::vector<float> samples = m_recorder.takeSamples();
    const double duration = double(samples.size()) / sampleRate;
    recordCaptureStopped(samples.size());
    m_durationLimit.cancel();
    const std::shared_ptr<StreamingTranscription> preview = m_live.stopRevising();
    // Recordings under the minimum never reach an engine; they end below like a cancelled
    // dictation, with live words erased.
    const bool transcribes = duration >= minimumRecordingSeconds;
    if (transcribes) {
        CancellationToken token;
        // Stored before the coroutine starts, since it runs at once up to its first wait. Stored
        // afterwards, the token could outlive a session that had already finished.
        m_transcriptionTask = token;
        transcribeRecording(QPointer<DictationController>(this), id, preview, m_speech.transcriber(),
                            std::move(samples), token);
    }
    // The samples were taken above, so what this returns is not needed.
    m_recorder.stop();
    m_meetingMicrophoneHandoff.end();
    if (transcribes) {
        // Unless an engine that answers at once has already ended the session.
        if (m_sessionID == id) {
            m_platform.indicator.showTranscribing();
            publish(m_phase, DictationPhase::transcribing());
        }
        return;
    }
    endWithoutWords();
}

void DictationController::transcribed(const Transcription &transcription, const QUuid &id, bool hadLiveSession)
{
    m_transcribed = TranscribedWords{transcription, id, hadLiveSession};
    deliverWhenDue();
}

// The one way to deliver for the current session. Words wait until the commit has come, older
// superseded sessions are settled and the engine has answered; whichever happens last calls this
// method.
void DictationController::deliverWhenDue()
{
    if (m_commitAwaited || !m_superseded.empty() || !m_transcribed)
        return;
    // Taken out before delivering, so that another call on the way finds no words and cannot
    // deliver them twice.
    const TranscribedWords words = *std::exchange(m_transcribed, std::nullopt);
    deliver(words.transcription, words.session, words.hadLiveSession);
}

// Takes its arguments by value because it goes on after its caller has returned. The controller
// may be destroyed or the session superseded during a wait, so self, the token and the session are
// checked again after each one.
QCoro::Task<void> DictationController::transcribeRecording(QPointer<DictationController> self, QUuid id,
                                                           std::shared_ptr<StreamingTranscription> liveSession,
                                                           std::shared_ptr<Transcriber> transcriber,
                                                           std::vector<float> samples, CancellationToken token)
{
    if (!self)
        co_return;
    // The live preview is wound up first, and the final transcription starts only after that.
    if (liveSession) {
        auto abandoned = LivePreview::end(liveSession);
        co_await abandoned;
    }
    if (token.isCancelled() || !self || !self->awaitsWords(id))
        co_return;
    // Counted before the samples are moved into the engine; a failure needs the count to work out
    // the duration.
    const std::size_t sampleCount = samples.size();
    std::optional<Transcription> result;
    QString failure;
    try {
        auto transcription = transcriber->transcribe(std::move(samples));
        result = co_await transcription;
    } catch (const std::exception &error) {
        // Only noted here, since a cancelled or superseded session must not show its error to the
        // user.
        failure = errorText(error);
    }
    if (token.isCancelled() || !self)
        co_return;
    // A newer dictation took over while the engine worked, so the result goes to the queue, empty
    // if it failed.
    if (self->m_sessionID != id) {
        self->supersededTranscribed(id, std::move(result));
        co_return;
    }
    if (!result) {
        self->failTranscription(failure, sampleCount);
        co_return;
    }
    if (!self->m_authorization.isAuthorized())
        co_return;
    self->transcribed(*result, id, liveSession != nullptr);
}

void DictationController::deliver(const Transcription &transcription, const QUuid &id, bool hadLiveSession)
{
    const auto [raw, text] = m_polisher.final(transcription);
    recordDiagnostics(QStringLiteral("transcription"),
                      {{QStringLiteral("characters"), QString::number(Text::graphemeCount(text))},
                       {QStringLiteral("audioDuration"), RuntimeDiagnostics::text(transcription.audioDuration)}});
    if (text.isEmpty()) {
        if (hadLiveSession)
            m_live.erase();
        finishSession();
        publish(m_phase, DictationPhase::idle());
        publish(m_statusMessage, std::optional<QString>(noSpeechStatus));
        m_platform.indicator.showHint(QStringLiteral("No speech recognized"));
        return;
    }
    // Remembered before the delivery is tried, so the words can still be copied if it fails.
    remember(text, raw, transcription.audioDuration);
    // Words typed live are corrected in place. Where a held key kept them
    // waiting, the keys the user lets go of last may still be down as the
    // shortcut ends, and a paste is what reaches the destination whole.
    QPointer<DictationController> self(this);
    m_isDelivering = true;
    if (hadLiveSession && !m_live.heldBackRevisions()) {
        m_live.complete(text, [self, id](bool delivered) {
            if (self)
                self->completeDelivery(delivered, id);
        });
        return;
    }
    // The first callback lets the paste go only while this session is current and the gate allows
    // it. The second reports whether it was posted: if so, completePaste waits for the keys; if
    // not, the words are kept for copying.
    m_injector.inject(
        text, [self, id] { return self && self->m_sessionID == id && self->m_gate.allowsPaste(); },
        [self, id](bool posted) {
            if (self && posted)
                self->completePaste(id);
            else if (self)
                self->completeDelivery(false, id);
        });
}

// A posted paste counts as delivered once its keys have left, provided none were dropped and the
// user did not press the hotkey meanwhile. With 4 presses at posting and 5 at the end, the words
// are kept for copying, unless the poster types beside held keys or the paste was read.
void DictationController::completePaste(const QUuid &id)
{
    m_pasteOnItsWay = true;
    const quint64 presses = m_dictationKeyPresses;
    m_platform.keyPoster.whenDelivered(this, [this, id, presses] {
        completeDelivery((presses == m_dictationKeyPresses || m_platform.keyPoster.typesBesideHeldKeys()
                          || m_injector.pasteWasRead())
                             && !m_gate.droppedKeys(),
                         id);
    });
}

void DictationController::failTranscription(const QString &message, std::size_t sampleCount)
{
    // Words that live typing had already placed are all that is left of this dictation, so they
    // are remembered and offered for copying before the session is reset.
    if (!m_live.typed().isEmpty()) {
        const QString typed = m_live.typed();
        remember(typed, typed, double(sampleCount) / sampleRate);
        publish(m_lastDeliveryNeedsCopy, true);
        publish(m_waitingWords, std::optional<QString>(typed));
    }
    finishSession();
    showError(message, failedDictationHint);
}

void DictationController::remember(const QString &text, const QString &raw, double duration)
{
    // Published even with the history turned off, because copying the last dictation depends on
    // it.
    publish(m_lastTranscription, text);
    if (!m_settings.historyEnabled())
        return;
    // The raw words are stored only where polishing changed them.
    m_history.append(HistoryEntry::make(text, raw == text ? std::nullopt : std::optional<QString>(raw), duration,
                                        m_platform.clock.now()),
                     m_settings.historyLimit());
}

void DictationController::completeDelivery(bool delivered, const QUuid &id)
{
    // The first verdict on a session wins; later callbacks find another id, or none, and do
    // nothing.
    if (m_sessionID != id)
        return;
    recordDelivery(delivered);
    const bool reachedLimit = m_reachedDurationLimit;
    finishSession();
    // Idle is published first because tellDelivery reads the phase to see whether the indicator is
    // free.
    publish(m_phase, DictationPhase::idle());
    // The newest words a user was told of are the ones to copy.
    tellDelivery(delivered, m_lastTranscription, reachedLimit);
}

// Ends the session at once so that a new dictation can start, and leaves the verdict on the old
// paste for later. The words and the limit flag are copied because the new dictation will
// overwrite both.
void DictationController::judgeOnceThePasteEnds()
{
    const QString words = m_lastTranscription;
    const bool reachedLimit = m_reachedDurationLimit;
    finishSession();
    publish(m_phase, DictationPhase::idle());
    m_injector.whenPasteEnds([self = QPointer<DictationController>(this), words, reachedLimit](bool read) {
        if (!self)
            return;
        self->recordDelivery(read);
        self->tellDelivery(read, words, reachedLimit);
    });
}

void DictationController::recordDelivery(bool delivered)
{
    recordDiagnostics(QStringLiteral("delivery"),
                      {{QStringLiteral("dispatched"), RuntimeDiagnostics::text(delivered)}});
    publish(m_lastDeliveryNeedsCopy, !delivered);
}

// Words that missed their destination are set waiting even during a new dictation, whose own end
// then shows the hint. A successful delivery says nothing while another dictation is busy.
void DictationController::tellDelivery(bool delivered, const QString &words, bool reachedLimit)
{
    // Told while a new dictation runs, the words wait without taking the
    // indicator from it.
    const bool indicatorIsFree = !m_phase.isBusy();
    if (!delivered) {
        publish(m_waitingWords, std::optional<QString>(words));
        publish(m_statusMessage, std::optional<QString>(copyOnlyStatus));
        if (indicatorIsFree)
            m_platform.indicator.showHint(readyToCopyHint);
    } else if (!indicatorIsFree) {
        return;
    } else if (reachedLimit) {
        publish(m_statusMessage, std::optional<QString>(fiveMinuteStatus));
        m_platform.indicator.showHint(QStringLiteral("Five-minute dictation saved"));
    } else {
        publish(m_statusMessage, std::optional<QString>());
        hideIndicatorUnlessWordsWait();
    }
}

void DictationController::copyLastDictation()
{
    // The waiting words are cleared only once the clipboard has taken the text, so after a failure
    // they can be copied again.
    if (m_platform.pasteboard.setPlainText(wordsToCopy()))
        publish(m_waitingWords, std::optional<QString>());
}

} // namespace vrell
