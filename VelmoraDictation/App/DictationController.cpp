#include "DictationController.h"

#include "App/AuthorizationProvider.h"
#include "App/DictationIndicator.h"
#include "App/Sleeper.h"
#include "App/SoundCuePlayer.h"
#include "Clock.h"
#include "Hotkey/MeetingShortcut.h"
#include "Integrations/QuorinSpeech.h"
#include "MainThread.h"
#include "Permissions/Permissions.h"
#include "Platform/KeyEventPoster.h"
#include "Platform/KeyEventSource.h"
#include "Support/HistoryStore.h"
#include "Support/RuntimeDiagnostics.h"
#include "Support/SettingsStore.h"
#include "TextUtilities.h"
#include "TranscriberFactory.h"
#include "Transcription/TextPolisher.h"

#include <QLocale>
#include <QTimer>

namespace vrell {

namespace {

const QString startCue = QStringLiteral("Tink");
const QString errorCue = QStringLiteral("Basso");
const QString microphoneHint = QStringLiteral("Couldn’t access the microphone");
const QString failedDictationHint = QStringLiteral("Couldn’t finish that dictation");
const QString noSpeechStatus = QStringLiteral("No speech recognized. Try speaking a little closer to the microphone.");
const QString copyOnlyStatus = QStringLiteral("Destination changed. Use Copy Last Dictation to insert your words.");
const QString fiveMinuteStatus = QStringLiteral("Stopped at five minutes. Start again to keep dictating.");
const QString limitReachedStatus = QStringLiteral("Five-minute limit reached. Finishing your dictation…");

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

QString stateText(const TranscriberState &state)
{
    return std::visit(
        [](const auto &value) -> QString {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, TranscriberState::Downloading>)
                return QStringLiteral("downloading(progress: %1)").arg(RuntimeDiagnostics::text(value.progress));
            else if constexpr (std::is_same_v<Case, TranscriberState::Failed>)
                return QStringLiteral("failed(\"%1\")").arg(value.message);
            else if constexpr (std::is_same_v<Case, TranscriberState::ModelMissing>)
                return QStringLiteral("modelMissing");
            else if constexpr (std::is_same_v<Case, TranscriberState::Loading>)
                return QStringLiteral("loading");
            else
                return QStringLiteral("ready");
        },
        state.value());
}

QString microphoneText(PermissionStatus status)
{
    switch (status) {
    case PermissionStatus::Granted:
        return QStringLiteral("granted");
    case PermissionStatus::NotDetermined:
        return QStringLiteral("notDetermined");
    default:
        return QStringLiteral("denied");
    }
}

// Ends a live preview nobody waits for any more.
QCoro::Task<void> abandon(std::shared_ptr<StreamingTranscription> session)
{
    try {
        auto cancelled = session->cancel();
        co_await cancelled;
    } catch (...) {
    }
}

QCoro::Task<void> checkSpeechAccess(QPointer<DictationController> controller, QUuid epoch,
                                    std::function<bool(DictationController &, const QUuid &)> isCurrent)
{
    if (!controller)
        throw QuorinSpeechError::changed();
    co_await MainThread::hop();
    if (!controller || !isCurrent(*controller, epoch))
        throw QuorinSpeechError::changed();
}

} // namespace

DictationController::DictationController(SettingsStore &settings, HistoryStore &history,
                                         std::shared_ptr<Transcriber> transcriber, bool allowGlobalShortcuts,
                                         TranscriberMaker makeTranscriber, const AuthorizationProvider &authorization,
                                         DictationPlatform platform, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_history(history)
    , m_makeTranscriber(std::move(makeTranscriber))
    , m_allowGlobalShortcuts(allowGlobalShortcuts)
    , m_authorization(authorization)
    , m_platform(std::move(platform))
    , m_recorder(m_platform.audioInput)
    , m_injector(m_platform.pasteboard, m_platform.keyPoster, m_platform.workspace, m_platform.postEvents,
                 m_platform.scheduleRestore)
    , m_liveTyper(m_platform.keyPoster, m_platform.postEvents)
    , m_speechEpoch(QUuid::createUuid())
{
    const bool given = transcriber != nullptr;
    m_transcriber = given ? std::move(transcriber)
                          : m_makeTranscriber(m_settings.recognitionMode(), m_settings.recognitionLanguage());
    m_hotkeyManager = std::make_unique<HotkeyManager>(
        m_settings.hotkey(), m_settings.handsFree(),
        HotkeyManager::Services{m_platform.keyEvents, m_platform.keyPoster, m_platform.permissions,
                                m_platform.diagnostics, m_platform.clock},
        m_platform.scheduleHotkeyInput);
    m_transcriberState = m_transcriber->state();

    QPointer<DictationController> self(this);
    connect(m_hotkeyManager.get(), &HotkeyManager::actionTriggered, this, &DictationController::handle);
    connect(m_hotkeyManager.get(), &HotkeyManager::meetingShortcutPressed, this,
            &DictationController::handleMeetingShortcut);
    m_platform.indicator.setOnStop([self] {
        if (self)
            self->commitRecording();
    });

    const auto applyMeetingHotkey = [this] {
        m_hotkeyManager->setMeetingHotkey(
            m_settings.meetingShortcutEnabled() ? std::optional<Hotkey>(m_settings.meetingHotkey()) : std::nullopt);
    };
    m_hotkeyManager->engine.handsFreeEnabled = m_settings.handsFree();
    applyMeetingHotkey();
    connect(&m_settings, &SettingsStore::changed, this, [this, applyMeetingHotkey](const QString &key) {
        if (key == SettingsKeys::handsFree)
            m_hotkeyManager->engine.handsFreeEnabled = m_settings.handsFree();
        else if (key == SettingsKeys::meetingHotkey || key == SettingsKeys::meetingShortcutEnabled)
            applyMeetingHotkey();
    });

    if (!given && usesSpeechHost()) {
        m_transcriber = currentTranscriber();
        m_transcriberState = m_transcriber->state();
    }
}

DictationController::~DictationController()
{
    m_platform.indicator.setOnStop({});
    if (m_watchingInput)
        m_platform.inputWatch.stop();
}

template <typename Value> void DictationController::publish(Value &field, Value value)
{
    if (field == value)
        return;
    field = std::move(value);
    emit stateChanged();
}

void DictationController::recordDiagnostics(const QString &component, const QMap<QString, QString> &fields)
{
    m_platform.diagnostics.record(component, fields);
}

// MARK: Hotkey actions and the session flow

void DictationController::handle(HotkeyAction action)
{
    if (narrationIsActive()) {
        if (action == HotkeyAction::Commit || action == HotkeyAction::Cancel)
            m_osmetNarration->finish(QStringLiteral("vrell_stop"));
        return;
    }
    recordDiagnostics(
        QStringLiteral("action"),
        {{QStringLiteral("action"), hotkeyActionName(action)}, {QStringLiteral("phase"), m_phase.text()}});
    switch (action) {
    case HotkeyAction::Begin:
        beginRecording();
        break;
    case HotkeyAction::Commit:
        commitRecording();
        break;
    case HotkeyAction::Cancel:
        cancelRecording();
        break;
    case HotkeyAction::Lock:
        if (m_phase.is<DictationPhase::Recording>())
            m_platform.indicator.showLocked();
        else
            resetHotkeySession();
        break;
    case HotkeyAction::None:
        break;
    }
}

void DictationController::beginRecording()
{
    if (narrationIsActive() || m_updatePromptPresented || m_shortcutCapture.isCapturing
        || !m_authorization.isAuthorized() || m_phase.isBusy()) {
        resetHotkeySession();
        return;
    }
    if (!m_transcriber->state().isReady()) {
        resetHotkeySession();
        m_platform.indicator.showHint(m_transcriber->modelIsDownloaded()
                                          ? QStringLiteral("Voice recognition is warming up…")
                                          : QStringLiteral("Finish setup to start dictating"));
        return;
    }
    cancel(m_errorDismissTask);
    publish(m_statusMessage, std::optional<QString>());
    m_reachedDurationLimit = false;

    const QUuid id = QUuid::createUuid();
    m_sessionID = id;
    const Workspace &workspace = m_platform.workspace;
    const Accessibility &accessibility = m_platform.accessibility;
    m_destination.emplace(
        DictationDestinationSnapshot::capture(workspace, accessibility),
        [&workspace, &accessibility] { return DictationDestinationSnapshot::capture(workspace, accessibility); });
    monitorDestinationChanges();
    m_liveTyper.typed.clear();
    m_liveTyper.isFrozen = false;

    const auto &original = m_destination->original;
    if (m_settings.liveTyping() && original && original->focusedElement && original->selection
        && original->selection->length == 0) {
        m_liveSession = m_transcriber->makeStreamingTranscription();
        if (m_liveSession) {
            std::weak_ptr<StreamingTranscription> session = m_liveSession;
            m_recorder.setChunkConsumer([session](const std::vector<float> &chunk) {
                if (const auto live = session.lock())
                    live->append(chunk);
            });
        }
    }
    QPointer<DictationController> self(this);
    m_recorder.setLimitCallback([self, id] {
        if (self)
            self->finishAtDurationLimit(id);
    });

    Q_ASSERT(!m_meetingMicrophoneHandoff.isHeld());
    m_meetingMicrophoneHandoff.hold(m_meetingHooks.onDictationCaptureEnded);
    try {
        if (m_meetingHooks.onDictationCaptureBegan)
            m_meetingHooks.onDictationCaptureBegan();
        m_recorder.start(m_settings.microphoneUID());
    } catch (const std::exception &error) {
        m_meetingMicrophoneHandoff.end();
        resetHotkeySession();
        finishSession();
        showError(errorText(error), microphoneHint);
        return;
    }

    publish(m_phase, DictationPhase::recording());
    recordDiagnostics(QStringLiteral("capture"),
                      {{QStringLiteral("state"), QStringLiteral("recording")},
                       {QStringLiteral("input"), m_settings.microphoneUID().value_or(QStringLiteral("default"))}});
    playCue(startCue);
    m_platform.indicator.show([self] { return self ? self->recorderLevel() : 0.0f; });
    if (m_liveSession)
        startLiveUpdates(m_liveSession, id);
    m_durationLimitTask = after(durationLimit,
                                [id](DictationController &controller) { controller.finishAtDurationLimit(id); });
}

float DictationController::recorderLevel() const
{
    return m_recorder.level();
}

void DictationController::cancelRecording()
{
    if (!m_phase.is<DictationPhase::Recording>())
        return;
    m_recorder.stop();
    m_meetingMicrophoneHandoff.end();
    if (m_liveSession && canDeliver(true))
        m_liveTyper.eraseAll();
    finishSession();
    m_platform.indicator.hide();
    publish(m_phase, DictationPhase::idle());
}

void DictationController::finishAtDurationLimit(const QUuid &id)
{
    if (m_sessionID != id || !m_phase.is<DictationPhase::Recording>())
        return;
    m_reachedDurationLimit = true;
    publish(m_statusMessage, std::optional<QString>(limitReachedStatus));
    resetHotkeySession();
    commitRecording();
}

void DictationController::finishSession()
{
    m_meetingMicrophoneHandoff.end();
    m_sessionID.reset();
    cancel(m_durationLimitTask);
    cancel(m_liveUpdatesTask);
    if (m_liveSession)
        abandon(std::exchange(m_liveSession, nullptr));
    m_liveTyper.typed.clear();
    m_liveTyper.isFrozen = false;
    m_destination.reset();
    if (m_watchingInput) {
        m_platform.inputWatch.stop();
        m_watchingInput = false;
    }
    m_transcriptionTask.reset();
}

void DictationController::showError(const QString &message, const QString &hint)
{
    recordDiagnostics(QStringLiteral("error"), {{QStringLiteral("message"), message}});
    playCue(errorCue);
    publish(m_statusMessage, std::optional<QString>(message));
    publish(m_phase, DictationPhase::error(message));
    m_platform.indicator.showHint(hint);
    cancel(m_errorDismissTask);
    m_errorDismissTask = after(errorPhaseDuration, [](DictationController &controller) {
        if (controller.m_phase.is<DictationPhase::Error>())
            controller.publish(controller.m_phase, DictationPhase::idle());
    });
}

void DictationController::playCue(const QString &name)
{
    if (m_settings.soundCues())
        m_platform.cues.play(name, cueVolume);
}

void DictationController::monitorDestinationChanges()
{
    QPointer<DictationController> self(this);
    m_platform.inputWatch.start([self](const WatchedInput &input) {
        if (self)
            self->handleDestinationInput(input);
    });
    m_watchingInput = true;
}

void DictationController::handleDestinationInput(const WatchedInput &input)
{
    if (input.kind == WatchedInput::Kind::Activation) {
        if (!m_destination) {
            m_liveTyper.isFrozen = true;
            return;
        }
        if (!m_destination->original || m_destination->original->processIdentifier != input.processIdentifier)
            invalidateDestination();
        return;
    }
    if (input.isOwnSynthetic || input.isOnOwnPanel)
        return;
    if (input.kind == WatchedInput::Kind::KeyDown) {
        const Hotkey &hotkey = m_settings.hotkey();
        if (!hotkey.isModifierKey && input.keyCode == hotkey.keyCode
            && (input.flags & ModifierFlag::Matched) == (hotkey.modifiers & ModifierFlag::Matched))
            return;
        if (input.keyCode == KeyCode::Escape && m_phase.is<DictationPhase::Recording>())
            return;
    }
    invalidateDestination();
}

void DictationController::invalidateDestination()
{
    if (m_destination)
        m_destination->isInvalidated = true;
    m_liveTyper.isFrozen = true;
}

void DictationController::resetHotkeySession(bool locked)
{
    auto &manager = *m_hotkeyManager;
    manager.inputGeneration += 1;
    manager.engine.isHeld = false;
    manager.engine.isLocked = locked;
    manager.engine.lastTapTime = -1;
    manager.engine.modifierKeyDown = false;
}

void DictationController::installHotkey(const Hotkey &hotkey)
{
    if (m_hotkeyManager->engine.hotkey == hotkey)
        return;
    m_hotkeyManager->abortSession();
    m_hotkeyManager->engine = HotkeyEngine(hotkey, m_settings.handsFree());
}

CancellationToken DictationController::after(std::chrono::milliseconds delay,
                                             std::function<void(DictationController &)> work)
{
    CancellationToken token;
    runAfter(QPointer<DictationController>(this), m_platform.sleeper, delay, token, std::move(work));
    return token;
}

QCoro::Task<void> DictationController::runAfter(QPointer<DictationController> self, Sleeper &sleeper,
                                                std::chrono::milliseconds delay, CancellationToken token,
                                                std::function<void(DictationController &)> work)
{
    try {
        auto wait = sleeper.sleep(delay, token);
        co_await wait;
    } catch (...) {
        co_return;
    }
    if (!token.isCancelled() && self)
        work(*self);
}

void DictationController::cancel(std::optional<CancellationToken> &task)
{
    if (task)
        task->cancel();
    task.reset();
}

// MARK: Transcription and delivery

void DictationController::commitRecording()
{
    if (narrationIsActive()) {
        m_osmetNarration->finish(QStringLiteral("vrell_stop"));
        return;
    }
    if (!m_phase.is<DictationPhase::Recording>() || !m_sessionID)
        return;
    const QUuid id = *m_sessionID;
    std::vector<float> samples = m_recorder.stop();
    m_meetingMicrophoneHandoff.end();
    const double duration = double(samples.size()) / sampleRate;
    recordDiagnostics(QStringLiteral("capture"),
                      {{QStringLiteral("state"), QStringLiteral("stopped")},
                       {QStringLiteral("samples"), QString::number(samples.size())},
                       {QStringLiteral("duration"), RuntimeDiagnostics::text(duration)}});
    cancel(m_durationLimitTask);
    resetHotkeySession();
    cancel(m_liveUpdatesTask);

    if (duration >= minimumRecordingSeconds) {
        m_platform.indicator.showTranscribing();
        publish(m_phase, DictationPhase::transcribing());
        CancellationToken token;
        m_transcriptionTask = token;
        transcribeRecording(QPointer<DictationController>(this), id, m_liveSession, m_transcriber, std::move(samples),
                            token);
        return;
    }
    if (m_liveSession && canDeliver(true))
        m_liveTyper.eraseAll();
    finishSession();
    m_platform.indicator.hide();
    publish(m_phase, DictationPhase::idle());
}

QCoro::Task<void> DictationController::transcribeRecording(QPointer<DictationController> self, QUuid id,
                                                           std::shared_ptr<StreamingTranscription> liveSession,
                                                           std::shared_ptr<Transcriber> transcriber,
                                                           std::vector<float> samples, CancellationToken token)
{
    if (!self)
        co_return;
    if (liveSession) {
        auto abandoned = abandon(liveSession);
        co_await abandoned;
    }
    if (token.isCancelled() || !self || self->m_sessionID != id)
        co_return;
    const std::size_t sampleCount = samples.size();
    std::optional<Transcription> result;
    QString failure;
    try {
        auto transcription = transcriber->transcribe(std::move(samples));
        result = co_await transcription;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (token.isCancelled() || !self || self->m_sessionID != id)
        co_return;
    if (!result) {
        self->failTranscription(failure, sampleCount);
        co_return;
    }
    if (!self->m_authorization.isAuthorized())
        co_return;
    self->deliver(*result, id, liveSession != nullptr);
}

void DictationController::deliver(const Transcription &transcription, const QUuid &id, bool hadLiveSession)
{
    const QString raw = transcription.text.trimmed();
    const QString text = polish(raw, true, transcription.languageCode);
    recordDiagnostics(QStringLiteral("transcription"),
                      {{QStringLiteral("characters"), QString::number(Text::graphemeCount(text))},
                       {QStringLiteral("audioDuration"), RuntimeDiagnostics::text(transcription.audioDuration)}});
    if (text.isEmpty()) {
        if (hadLiveSession && canDeliver(true))
            m_liveTyper.eraseAll();
        finishSession();
        publish(m_phase, DictationPhase::idle());
        publish(m_statusMessage, std::optional<QString>(noSpeechStatus));
        m_platform.indicator.showHint(QStringLiteral("No speech recognized"));
        return;
    }
    remember(text, raw, transcription.audioDuration);
    if (hadLiveSession) {
        const bool ok = canDeliver(true);
        if (ok)
            m_liveTyper.apply(text);
        completeDelivery(ok, id);
        return;
    }
    QPointer<DictationController> self(this);
    m_injector.inject(
        text, [self, id] { return self && self->m_sessionID == id && self->canDeliver(false); },
        [self, id](bool delivered) {
            if (self)
                self->completeDelivery(delivered, id);
        });
}

void DictationController::failTranscription(const QString &message, std::size_t sampleCount)
{
    if (!m_liveTyper.typed.isEmpty()) {
        const QString typed = m_liveTyper.typed;
        remember(typed, typed, double(sampleCount) / sampleRate);
        publish(m_lastDeliveryNeedsCopy, true);
    }
    finishSession();
    showError(message, failedDictationHint);
}

void DictationController::startLiveUpdates(std::shared_ptr<StreamingTranscription> session, const QUuid &id)
{
    CancellationToken token;
    m_liveUpdatesTask = token;
    consumeLiveUpdates(QPointer<DictationController>(this), std::move(session), id, token);
}

QCoro::Task<void> DictationController::consumeLiveUpdates(QPointer<DictationController> self,
                                                          std::shared_ptr<StreamingTranscription> session, QUuid id,
                                                          CancellationToken token)
{
    while (true) {
        std::optional<LiveTranscript> update;
        try {
            auto next = session->nextUpdate();
            update = co_await next;
        } catch (...) {
            co_return;
        }
        if (!update || token.isCancelled() || !self || self->m_sessionID != id
            || !self->m_phase.is<DictationPhase::Recording>())
            co_return;
        if (self->canDeliver(true))
            self->m_liveTyper.apply(self->polish(update->full(), false, std::nullopt));
    }
}

QString DictationController::polish(const QString &text, bool final, const std::optional<QString> &languageCode) const
{
    TextPolisher polisher;
    polisher.level = m_settings.polishLevel();
    polisher.replacements = m_settings.replacements();
    if (final) {
        polisher.snippets = m_settings.snippets();
        polisher.spokenPunctuation = m_settings.spokenPunctuation();
    }
    polisher.languageCode = languageCode;
    return polisher.polish(text, TextPolisher::assumedLanguage(QLocale::system(), m_settings.recognitionLanguage()));
}

void DictationController::remember(const QString &text, const QString &raw, double duration)
{
    publish(m_lastTranscription, text);
    if (!m_settings.historyEnabled())
        return;
    m_history.append(HistoryEntry::make(text, raw == text ? std::nullopt : std::optional<QString>(raw), duration,
                                        m_platform.clock.now()),
                     m_settings.historyLimit());
}

bool DictationController::canDeliver(bool live)
{
    bool ok = m_authorization.isAuthorized()
        && m_platform.permissions.accessibilityStatus() == PermissionStatus::Granted && m_destination
        && !m_destination->isInvalidated && m_destination->original;
    if (ok) {
        const auto current = m_destination->readCurrent();
        ok = current && m_destination->original->matches(*current, !live);
    }
    if (ok && live)
        ok = !m_liveTyper.isFrozen;
    if (!ok)
        invalidateDestination();
    return ok;
}

void DictationController::completeDelivery(bool delivered, const QUuid &id)
{
    if (m_sessionID != id)
        return;
    recordDiagnostics(QStringLiteral("delivery"),
                      {{QStringLiteral("dispatched"), RuntimeDiagnostics::text(delivered)}});
    publish(m_lastDeliveryNeedsCopy, !delivered);
    const bool reachedLimit = m_reachedDurationLimit;
    finishSession();
    publish(m_phase, DictationPhase::idle());
    if (!delivered) {
        publish(m_statusMessage, std::optional<QString>(copyOnlyStatus));
        m_platform.indicator.showHint(QStringLiteral("Dictation ready to copy"));
    } else if (reachedLimit) {
        publish(m_statusMessage, std::optional<QString>(fiveMinuteStatus));
        m_platform.indicator.showHint(QStringLiteral("Five-minute dictation saved"));
    } else {
        publish(m_statusMessage, std::optional<QString>());
        m_platform.indicator.hide();
    }
}

// MARK: Speech source and model preparation

bool DictationController::usesSpeechHost() const
{
    return m_settings.quorinSpeechConnectionPath() && m_settings.quorinSpeechConnectionID();
}

std::shared_ptr<Transcriber> DictationController::currentTranscriber()
{
    if (usesSpeechHost()) {
        auto client = speechClient(*m_settings.quorinSpeechConnectionPath(), *m_settings.quorinSpeechConnectionID(),
                                   m_speechEpoch);
        return m_platform.quorinSpeech.makeTranscriber(std::move(client), m_settings.recognitionMode(),
                                                       m_settings.recognitionLanguage());
    }
    return m_makeTranscriber(m_settings.recognitionMode(), m_settings.recognitionLanguage());
}

std::shared_ptr<QuorinSpeechClient> DictationController::speechClient(const QString &path, const QString &identity,
                                                                      const QUuid &epoch)
{
    QPointer<DictationController> self(this);
    QuorinSpeech::AccessCheck check = [self, epoch] {
        return checkSpeechAccess(self, epoch, [](DictationController &controller, const QUuid &started) {
            return controller.m_authorization.isAuthorized() && controller.m_speechEpoch == started;
        });
    };
    return m_platform.quorinSpeech.makeClient(path, identity, epoch.toString(QUuid::WithoutBraces).toUpper(),
                                              std::move(check));
}

QCoro::Task<void> DictationController::prepareModel()
{
    if (!canChangeRecognition())
        co_return;
    QPointer<DictationController> self(this);
    const QUuid id = QUuid::createUuid();
    publish(m_isPreparingModel, true);
    m_preparationID = id;
    const bool downloaded = m_transcriber->modelIsDownloaded();
    publish(m_transcriberState, downloaded ? TranscriberState::loading() : TranscriberState::downloading(0));

    ProgressCallback onProgress = [self, id, downloaded](double value) {
        MainThread::post([self, id, downloaded, value] {
            if (self)
                self->reportPreparationProgress(id, downloaded, value);
        });
    };
    const auto transcriber = m_transcriber;
    try {
        auto preparation = transcriber->prepare(std::move(onProgress));
        co_await preparation;
    } catch (...) {
        // The engine keeps the failure in its own state.
    }
    if (!self)
        co_return;
    publish(m_transcriberState, m_transcriber->state());
    recordDiagnostics(QStringLiteral("model"), {{QStringLiteral("state"), stateText(m_transcriberState)}});
    publish(m_isPreparingModel, false);
    m_preparationID.reset();
}

void DictationController::reportPreparationProgress(const QUuid &id, bool downloaded, double value)
{
    if (!m_isPreparingModel || m_preparationID != id)
        return;
    const TranscriberState engineState = m_transcriber->state();
    if (engineState.isReady())
        return;
    if (downloaded || engineState.is<TranscriberState::Loading>()) {
        publish(m_transcriberState, TranscriberState::loading());
        return;
    }
    const auto *published = std::get_if<TranscriberState::Downloading>(&m_transcriberState.value());
    const double progress = std::min(std::max(published ? published->progress : 0.0, value), 1.0);
    publish(m_transcriberState, TranscriberState::downloading(progress));
}

bool DictationController::changeRecognition(RecognitionMode mode, const std::optional<QString> &languageCode)
{
    if (!canChangeRecognition())
        return false;
    if (languageCode) {
        const auto &languages = TranscriberFactory::supportedLanguages();
        const bool supported = std::any_of(languages.begin(), languages.end(), [&](const SupportedLanguage &language) {
            return language.code == *languageCode;
        });
        if (!supported)
            return false;
    }
    if (mode == m_settings.recognitionMode() && languageCode == m_settings.recognitionLanguage())
        return true;
    m_settings.setRecognitionMode(mode);
    m_settings.setRecognitionLanguage(languageCode);
    m_transcriber = currentTranscriber();
    publish(m_transcriberState, m_transcriber->state());
    publish(m_statusMessage, std::optional<QString>());
    return true;
}

QCoro::Task<void> DictationController::checkSpeechHost(QString path)
{
    if (!canChangeRecognition() || !m_authorization.isAuthorized())
        throw QuorinSpeechError::changed();
    const QString identity = m_platform.quorinSpeech.connectionIdentity(path);
    const auto client = speechClient(path, identity, m_speechEpoch);
    auto check = client->checkAvailability(QuorinSpeechClient::modelID(m_settings.recognitionMode()));
    co_await check;
}

QCoro::Task<void> DictationController::connectSpeechHost(QString path, bool install)
{
    if (!canChangeRecognition() || !m_authorization.isAuthorized())
        throw QuorinSpeechError::changed();
    QPointer<DictationController> self(this);
    const QUuid started = m_speechEpoch;
    const QString identity = m_platform.quorinSpeech.connectionIdentity(path);
    const auto client = speechClient(path, identity, started);
    const QString modelID = QuorinSpeechClient::modelID(m_settings.recognitionMode());
    if (install) {
        auto setup = client->setup(modelID);
        co_await setup;
    }
    auto preparation = client->prepare(modelID);
    co_await preparation;
    if (!self || !canChangeRecognition() || !m_authorization.isAuthorized() || m_speechEpoch != started)
        throw QuorinSpeechError::changed();
    m_speechEpoch = QUuid::createUuid();
    m_settings.setQuorinSpeechConnectionPath(path);
    m_settings.setQuorinSpeechConnectionID(identity);
    m_transcriber = currentTranscriber();
    publish(m_transcriberState, m_transcriber->state());
    auto model = prepareModel();
    co_await model;
}

void DictationController::useBundledSpeech()
{
    if (!canChangeRecognition())
        return;
    m_speechEpoch = QUuid::createUuid();
    m_settings.setQuorinSpeechConnectionPath(std::nullopt);
    m_settings.setQuorinSpeechConnectionID(std::nullopt);
    m_transcriber = currentTranscriber();
    publish(m_transcriberState, m_transcriber->state());
}

// MARK: Shortcuts, listening and outside hooks

bool DictationController::canChangeShortcuts() const
{
    return m_authorization.isAuthorized() && !m_meetingHooks.meetingIsActive()
        && !m_meetingHooks.meetingIsPreparingModels() && !narrationIsActive() && !m_isPreparingModel
        && !m_updatePromptPresented && !m_phase.isBusy();
}

bool DictationController::canChangeRecognition() const
{
    return !m_meetingHooks.meetingIsPreparingModels() && !narrationIsActive() && !m_isPreparingModel
        && !m_phase.isBusy();
}

bool DictationController::canStartMeeting() const
{
    return m_authorization.isAuthorized() && !m_meetingHooks.meetingIsPreparingModels() && !narrationIsActive()
        && !m_isPreparingModel && !m_shortcutCapture.isCapturing && !m_updatePromptPresented && !m_phase.isBusy();
}

bool DictationController::startListening()
{
    if (!m_allowGlobalShortcuts || m_shortcutCapture.isCapturing || m_updatePromptPresented
        || !m_authorization.isAuthorized())
        return false;
    installHotkey(m_settings.hotkey());
    auto &manager = *m_hotkeyManager;
    const bool active = (manager.hasTap() && manager.isTapEnabled()) || manager.start();
    publish(m_shortcutIsActive, active);
    publish(m_shortcutError, active ? std::nullopt : std::optional<QString>(hotkeyUnavailableMessage));
    const auto &permissions = m_platform.permissions;
    recordDiagnostics(QStringLiteral("shortcut"),
                      {{QStringLiteral("active"), RuntimeDiagnostics::text(active)},
                       {QStringLiteral("accessibility"),
                        permissions.accessibilityStatus() == PermissionStatus::Granted ? QStringLiteral("granted")
                                                                                       : QStringLiteral("denied")},
                       {QStringLiteral("microphone"), microphoneText(permissions.microphoneStatus())},
                       {QStringLiteral("key"), m_settings.hotkey().displayName(m_platform.keyboardLayout)},
                       {QStringLiteral("listenAccess"), RuntimeDiagnostics::text(m_platform.keyEvents.canListen())},
                       {QStringLiteral("postAccess"), RuntimeDiagnostics::text(m_platform.keyPoster.canPost())}});
    return m_shortcutIsActive;
}

void DictationController::stopListening()
{
    if (m_osmetNarration)
        m_osmetNarration->cancel(QStringLiteral("vrell_stopped"));
    invalidateDestination();
    if (m_phase.is<DictationPhase::Recording>())
        cancelRecording();
    m_hotkeyManager->stop();
    publish(m_shortcutIsActive, false);
}

void DictationController::setCapturingShortcut(bool capturing)
{
    if (capturing) {
        if (!canChangeShortcuts() || m_shortcutCapture.isCapturing)
            return;
        const bool listening = m_hotkeyManager->hasTap() && m_hotkeyManager->isTapEnabled();
        publish(m_shortcutCapture, ShortcutCaptureState{true, listening});
        stopListening();
        return;
    }
    if (!m_shortcutCapture.isCapturing)
        return;
    const bool resume = m_shortcutCapture.resumeListening;
    publish(m_shortcutCapture, ShortcutCaptureState{});
    if (resume)
        startListening();
}

void DictationController::updateHotkey(const Hotkey &hotkey)
{
    if (!canChangeShortcuts())
        return;
    m_settings.setHotkey(hotkey);
    installHotkey(hotkey);
}

bool DictationController::updateMeetingHotkey(const Hotkey &hotkey)
{
    if (!canChangeShortcuts() || MeetingShortcut::problem(hotkey, m_settings.hotkey()))
        return false;
    m_settings.setMeetingHotkey(hotkey);
    return true;
}

void DictationController::handleMeetingShortcut()
{
    if (canStartMeeting() && m_settings.meetingShortcutEnabled()
        && !MeetingShortcut::problem(m_settings.meetingHotkey(), m_settings.hotkey()) && m_onMeetingShortcut)
        m_onMeetingShortcut();
}

bool DictationController::suspendForUpdatePrompt()
{
    if (m_meetingHooks.meetingIsActive() || narrationIsActive() || m_phase.isBusy() || m_shortcutCapture.isCapturing)
        return false;
    m_resumeAfterUpdatePrompt = m_hotkeyManager->hasTap() && m_hotkeyManager->isTapEnabled();
    m_updatePromptPresented = true;
    stopListening();
    return true;
}

void DictationController::endUpdatePrompt()
{
    m_updatePromptPresented = false;
    if (m_resumeAfterUpdatePrompt)
        startListening();
    m_resumeAfterUpdatePrompt = false;
}

void DictationController::stopSessionForSettings()
{
    if (narrationIsActive()) {
        m_osmetNarration->finish(QStringLiteral("vrell_settings"));
        return;
    }
    if (!m_phase.isBusy())
        return;
    invalidateDestination();
    if (m_phase.is<DictationPhase::Recording>()) {
        resetHotkeySession();
        commitRecording();
    }
    publish(m_showSettingsStopBanner, true);
    cancel(m_bannerDismissTask);
    m_bannerDismissTask = after(settingsBannerDuration, [](DictationController &controller) {
        controller.publish(controller.m_showSettingsStopBanner, false);
    });
}

void DictationController::endAuthenticatedSession()
{
    m_speechEpoch = QUuid::createUuid();
    publish(m_shortcutCapture, ShortcutCaptureState{});
    if (m_osmetNarration)
        m_osmetNarration->cancel(QStringLiteral("signed_out"));
    m_resumeAfterUpdatePrompt = false;
    stopListening();
    cancel(m_transcriptionTask);
    finishSession();
    publish(m_lastTranscription, QString());
    publish(m_lastDeliveryNeedsCopy, false);
    publish(m_statusMessage, std::optional<QString>());
    publish(m_phase, DictationPhase::idle());
    m_platform.indicator.hide();
    m_history.flush();
}

// MARK: Companion narration

bool DictationController::narrationIsActive() const
{
    return m_osmetNarration && m_osmetNarration->isActive();
}

bool DictationController::microphoneGranted() const
{
    return m_platform.permissions.microphoneStatus() == PermissionStatus::Granted;
}

void DictationController::startOsmetNarration(const QUuid &id, std::function<void(const QVariantMap &)> event)
{
    const QString busy = QStringLiteral("vrell_busy");
    if (!m_authorization.isAuthorized())
        throw BridgeError(QStringLiteral("sign_in_required"));
    if (m_meetingHooks.meetingIsActive() || m_meetingHooks.meetingIsPreparingModels() || m_isPreparingModel
        || m_shortcutCapture.isCapturing || m_updatePromptPresented || narrationIsActive() || m_phase.isBusy()
        || !m_platform.makeNarration)
        throw BridgeError(busy);
    if (!m_transcriber->state().isReady())
        throw BridgeError(QStringLiteral("model_not_ready"));
    if (!microphoneGranted())
        throw BridgeError(QStringLiteral("microphone_permission_required"));

    cancel(m_errorDismissTask);
    publish(m_statusMessage, std::optional<QString>(narrationStatusText));
    QPointer<DictationController> self(this);
    m_osmetNarration = m_platform.makeNarration(OsmetNarrationSetup{
        id, m_recorder, m_transcriber, m_settings.microphoneUID(), std::move(event),
        [self](OsmetNarrationState state) {
            if (self)
                self->narrationPhaseChanged(state);
        },
        [self] { return self && self->m_authorization.isAuthorized() && self->microphoneGranted(); }});
    m_osmetNarration->start();
}

void DictationController::narrationPhaseChanged(OsmetNarrationState state)
{
    QPointer<DictationController> self(this);
    switch (state) {
    case OsmetNarrationState::Recording: {
        publish(m_phase, DictationPhase::recording());
        // Locked: the engine ignores taps and turns Escape into a commit,
        // which finishes the narration.
        resetHotkeySession(true);
        m_platform.indicator.showOsmet(false, [self] { return self ? self->recorderLevel() : 0.0f; });
        break;
    }
    case OsmetNarrationState::Paused:
        publish(m_phase, DictationPhase::recording());
        m_platform.indicator.showOsmet(true, [] { return 0.0f; });
        break;
    case OsmetNarrationState::Finishing:
        resetHotkeySession();
        publish(m_phase, DictationPhase::transcribing());
        m_platform.indicator.showTranscribing();
        break;
    case OsmetNarrationState::Finished:
    case OsmetNarrationState::Cancelled:
    case OsmetNarrationState::Failed:
        resetHotkeySession();
        publish(m_phase, DictationPhase::idle());
        m_platform.indicator.hide();
        publish(m_statusMessage,
                state == OsmetNarrationState::Failed ? std::optional<QString>(narrationFailureText) : std::nullopt);
        break;
    }
}

} // namespace vrell
