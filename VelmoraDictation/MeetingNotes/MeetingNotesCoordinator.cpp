/*
 * Takes a meeting from offer to teardown. Readings of audio processes go through a detector, its
 * decisions open or withdraw offers, and the consent card lets the user accept, decline or first
 * prepare the models. The phase decides what the shortcut, a settings change or the dictation may
 * do, while setPhase() and publish() tell the listeners. Coroutines here can outlive the
 * coordinator, so they hold a QPointer and an epoch and drop their result once these no longer
 * match. invalidate() ends everything and starts the cleanup; shutdown() also waits for the
 * cleanup, the model preparation and the language model fetch.
 */
#include "MeetingNotesCoordinator.h"

#include "CancellableWait.h"
#include "MainThread.h"
#include "MeetingDictationLink.h"
#include "MeetingNotesTexts.h"
#include "Meetings/RetentionSweeper.h"
#include "ReferenceDate.h"
#include "Support/SettingsStore.h"

#include <QHash>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace vrell {

using namespace MeetingNotesTexts;

MeetingNotesCoordinator::MeetingNotesCoordinator(Collaborators collaborators, QObject *parent)
    : MeetingNotesHub(parent)
    , m_settings(collaborators.settings)
    , m_accountID(collaborators.accountID)
    , m_store(std::move(collaborators.store))
    , m_coach(std::move(collaborators.coach))
    , m_dictation(collaborators.dictation)
    , m_authorization(std::move(collaborators.authorization))
    , m_engine(std::move(collaborators.engine))
    , m_summarizer(std::move(collaborators.summarizer))
    , m_summaryAvailability(std::move(collaborators.summaryAvailability))
    , m_languageModel(std::move(collaborators.languageModel))
    , m_requestMicrophone(std::move(collaborators.requestMicrophone))
    , m_copyText(std::move(collaborators.copyText))
    , m_clock(collaborators.clock)
    , m_watcher(std::move(collaborators.watcher))
    , m_consent(m_accountID, false)
    , m_detector(std::move(collaborators.detector))
{
    // The panel is optional, so each use of m_panel tests it first.
    if (collaborators.panel)
        m_panel = std::make_unique<RecordingIndicatorPanel>(*collaborators.panel, nullptr, m_coach.get());
    // Set before settingsChanged() runs below, so that call sees no flip of the switch and merely
    // starts the watcher if it is wanted.
    m_lastEnabled = m_settings.meetingNotesEnabled();
    m_consent = freshConsent(m_lastEnabled);
    m_modelReady = m_engine->isReady();
    m_detectionTimer.setSingleShot(true);
    // The detector depends on time as well as on readings, so when a deadline passes without new
    // ones, the last readings are judged again.
    connect(&m_detectionTimer, &QTimer::timeout, this, [this] { processReadings(m_readings); });
    m_elapsedTimer.setInterval(std::chrono::milliseconds(500));
    connect(&m_elapsedTimer, &QTimer::timeout, this, &MeetingNotesCoordinator::elapsedTick);
    if (m_dictation) {
        installDictationHooks();
        // An offer on screen is drawn again because the dictation may now block or unblock it. It
        // does not ask for focus, and the queued connection runs it after the dictation has
        // finished its own change.
        connect(
            m_dictation, &MeetingDictationLink::phaseChanged, this,
            [this] {
                if (m_phase == MeetingCoordinatorPhase::offered)
                    showConsent(false, std::nullopt);
            },
            Qt::QueuedConnection);
    }
    installWatcher();
    connect(&m_settings, &SettingsStore::changed, this, &MeetingNotesCoordinator::settingsChanged,
            Qt::QueuedConnection);
    // Both steps come before the records are read, so the first list already shows their effect. A
    // failure becomes the status text and does not stop the construction; if the recovery throws,
    // the sweep is skipped until a later one.
    try {
        m_store->recoverInterruptedMeetings(now());
        RetentionSweeper::sweep(*m_store, m_settings.meetingRetentionDays(), now(), abandonedAudioAge);
    } catch (const std::exception &error) {
        m_statusMessage = describe(error);
    }
    m_records = m_store->allRecords();
    settingsChanged();
}

MeetingNotesCoordinator::~MeetingNotesCoordinator() = default;

void MeetingNotesCoordinator::installDictationHooks()
{
    // The hooks are handed to another object, so they hold a QPointer and answer "no meeting" once
    // the coordinator is gone.
    QPointer<MeetingNotesCoordinator> self(this);
    MeetingCaptureHooks hooks;
    hooks.meetingIsActive = [self] { return self && self->isBusy(); };
    hooks.meetingIsPreparingModels = [self] { return self && self->m_preparingModels; };
    hooks.onDictationCaptureBegan = [self] {
        if (!self)
            return;
        // Throwing is how this hook refuses the capture. The phase covers the model preparation as
        // well as the setup of a meeting.
        if (self->m_phase == MeetingCoordinatorPhase::preparing)
            throw MeetingCoordinatorError::unavailable(setupFinishingText);
        if (self->m_session)
            self->m_session->pauseForDictation();
        if (self->m_phase == MeetingCoordinatorPhase::recording) {
            self->m_micPausedForDictation = true;
            self->publish();
        }
    };
    hooks.onDictationCaptureEnded = [self] {
        if (!self || !self->isLive() || self->m_phase != MeetingCoordinatorPhase::recording)
            return;
        // When the microphone cannot be resumed, the early return leaves m_micPausedForDictation
        // set, so the meeting is not shown as capturing again.
        if (self->m_session) {
            try {
                self->m_session->resumeAfterDictation();
            } catch (const std::exception &error) {
                self->captureIssue(describe(error));
                return;
            }
        }
        self->m_micPausedForDictation = false;
        self->publish();
    };
    m_dictation->setMeetingHooks(std::move(hooks));
}

void MeetingNotesCoordinator::installWatcher()
{
    QPointer<MeetingNotesCoordinator> self(this);
    m_watcher->onReadings = [self](const std::vector<ProcessReading> &readings) {
        if (self)
            self->processReadings(readings);
    };
    m_watcher->onStateChange = [self](const AudioProcessWatcher::State &state) {
        if (!self || !self->isLive())
            return;
        if (state.kind == AudioProcessWatcher::State::Kind::unsupported)
            self->detectionUnavailable(detectionUnsupportedText);
        else if (state.kind == AudioProcessWatcher::State::Kind::failed)
            self->detectionUnavailable(state.message);
    };
}

// The authorization is asked on each call, so a sign-out counts at once without a notification. A
// missing authorization function counts as not live.
bool MeetingNotesCoordinator::isLive() const
{
    return !m_invalidated && m_authorization && m_authorization();
}

// For work that resumes after a wait: the epoch rules out a teardown in between, the id rules out
// that another meeting has taken the place of this one.
bool MeetingNotesCoordinator::isCurrent(const QUuid &id, const QUuid &epoch) const
{
    return isLive() && epoch == m_epoch && m_activeMeetingID == id;
}

double MeetingNotesCoordinator::now() const
{
    return ReferenceDate::secondsSinceReference(m_clock.now());
}

// Monotonic seconds for the detector, as opposed to the wall-clock time of now(): setting the
// system clock does not move a detection deadline.
double MeetingNotesCoordinator::uptime() const
{
    return std::chrono::duration<double>(m_clock.monotonicNow().time_since_epoch()).count();
}

double MeetingNotesCoordinator::sessionElapsed() const
{
    if (!m_session)
        return 0;
    return std::max(0.0, std::chrono::duration<double>(m_clock.monotonicNow() - m_sessionBuiltAt).count());
}

void MeetingNotesCoordinator::publish()
{
    emit changed();
}

// Listeners hear phaseChanged() before changed(). An unchanged phase emits nothing, which is why
// callers that also changed other fields call publish() themselves.
void MeetingNotesCoordinator::setPhase(MeetingCoordinatorPhase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
    publish();
}

void MeetingNotesCoordinator::publishRecords(const QList<MeetingRecord> &records)
{
    m_records = records;
    publish();
}

void MeetingNotesCoordinator::setStatusMessage(const std::optional<QString> &message)
{
    m_statusMessage = message;
    publish();
}

void MeetingNotesCoordinator::refreshRecords()
{
    m_records = m_store->allRecords();
    publish();
}

// Each call gives a policy with a new id, so that an answer to an offer of the replaced policy
// does not carry over.
ConsentPolicy MeetingNotesCoordinator::freshConsent(bool enabled) const
{
    return ConsentPolicy(m_accountID, enabled, QUuid::createUuid());
}

// Offers and consent.

void MeetingNotesCoordinator::settingsChanged()
{
    if (!isLive())
        return;
    const bool enabled = m_settings.meetingNotesEnabled();
    // Runs only when the switch really flipped. The signal also comes for other settings, and
    // replacing the policy then would lose a pending offer.
    if (enabled != m_lastEnabled) {
        m_lastEnabled = enabled;
        m_consent = freshConsent(enabled);
        if (!enabled) {
            // What switching off does depends on the phase: a recording or the setup of a meeting
            // is stopped, an offer is withdrawn, and a meeting already finishing is left to
            // finish.
            if (m_phase == MeetingCoordinatorPhase::recording)
                stop();
            else if (m_phase == MeetingCoordinatorPhase::offered)
                declineConsent();
            else if (m_phase == MeetingCoordinatorPhase::preparing && !m_preparingModels)
                stop();
            else if (m_preparingModels && m_panel)
                // The preparation goes on, but the offer its setup card
                // belonged to is gone: the card would stay frozen.
                m_panel->hide();
            m_pendingConsentTitle.reset();
            publish();
        }
    }
    const bool wanted = enabled && m_settings.meetingAutoDetect();
    if (wanted && !m_watching) {
        // The flag goes up before the start because processReadings() ignores readings while it is
        // down, including any that arrive during start().
        m_watching = true;
        m_watcher->start();
    } else if (!wanted && m_watching) {
        m_watching = false;
        m_watcher->stop();
        m_detectionTimer.stop();
        // Old readings and the detector's state are dropped, so that detection switched on later
        // does not judge by calls from before.
        m_readings.clear();
        m_detector.reset();
        if (m_phase == MeetingCoordinatorPhase::offered)
            declineConsent();
    }
    // The overrides for single applications may have changed, so the last readings are judged
    // again under the new ones.
    if (m_watching)
        processReadings(m_readings);
}

void MeetingNotesCoordinator::processReadings(const std::vector<ProcessReading> &readings)
{
    if (!isLive() || !m_watching)
        return;
    // The timer and settingsChanged() pass m_readings itself; the assignment then leaves it
    // unchanged.
    m_readings = readings;
    const double current = uptime();
    QHash<QString, bool> overrides;
    const QMap<QString, bool> &stored = m_settings.meetingAppOverrides();
    for (auto entry = stored.begin(); entry != stored.end(); ++entry)
        overrides.insert(entry.key(), entry.value());
    std::vector<MeetingDetectionCore::Decision> decisions;
    // The first pass after a wake goes through resume() instead of update(). An uptime that is
    // negative or not finite yields no decisions then, but the wake flag is cleared all the same.
    if (!m_waking) {
        decisions = m_detector.update(current, m_readings, overrides);
    } else if (std::isfinite(current) && current >= 0) {
        decisions = m_detector.resume(current, m_readings, overrides);
    }
    m_waking = false;
    for (const MeetingDetectionCore::Decision &decision : decisions) {
        if (decision.kind == MeetingDetectionCore::Decision::Kind::offerNotes) {
            offer(decision.call, false);
            continue;
        }
        // Noted before callEnded() is asked, so it does not depend on what that call does to the
        // policy. If callEnded() says yes, the recording stops; otherwise an offer still open for
        // the ended call is withdrawn.
        const auto &pending = m_consent.pendingRequest();
        const bool wasPending = pending && pending->call == decision.call;
        if (m_consent.callEnded(decision.call))
            stop();
        else if (wasPending)
            declineConsent();
    }
    m_detectionTimer.stop();
    // A deadline of 10.5625 at uptime 10 leaves 0.5625 s, rounded up to 563 ms, unless
    // minimumDetectionWait is longer. Rounding down would fire before the deadline, and the
    // minimum also covers a deadline already past.
    if (const auto deadline = m_detector.nextDeadline()) {
        const double wait = std::max(*deadline - current, minimumDetectionWait);
        m_detectionTimer.start(std::chrono::milliseconds(qint64(std::ceil(wait * 1000))));
    }
}

void MeetingNotesCoordinator::detectionUnavailable(const QString &message)
{
    m_detectionTimer.stop();
    m_readings.clear();
    m_detector.reset();
    // With the flag down, the next settings change that still wants detection starts the watcher
    // again.
    m_watching = false;
    m_watcher->stop();
    const auto &pending = m_consent.pendingRequest();
    // Only an offer made for a detected call goes away; one the user asked for by hand does not
    // depend on detection.
    if (pending && pending->call)
        declineConsent();
    // A running recording goes on, but the end of its call will no longer be noticed, hence the
    // added hint to stop it by hand.
    m_statusMessage = m_phase == MeetingCoordinatorPhase::recording ? message + useStopSuffix : message;
    publish();
}

void MeetingNotesCoordinator::offer(const std::optional<MeetingDetectedCall> &call, bool microphoneOnly)
{
    if (!isLive() || isBusy() || !m_settings.meetingNotesEnabled())
        return;
    if (m_dictation && m_dictation->isNarrationActive())
        return;
    // The policy has the last word: if it refuses the call, the title, the phase and the status
    // text stay as they were.
    if (!m_consent.request(call))
        return;
    m_microphoneOnly = microphoneOnly;
    if (call)
        m_pendingConsentTitle = QStringLiteral("Take notes for this ") + call->app.name + QStringLiteral(" call?");
    else
        m_pendingConsentTitle = microphoneOnly ? microphoneOnlyTitle : defaultConsentTitle;
    m_consentMessageCopied = false;
    m_statusMessage.reset();
    setPhase(MeetingCoordinatorPhase::offered);
    publish();
    // An offer the user asked for takes the focus; one that comes from detection does not.
    showConsent(!call, std::nullopt);
}

void MeetingNotesCoordinator::showConsent(bool focus, const std::optional<QString> &message)
{
    if (!isLive() || m_phase != MeetingCoordinatorPhase::offered || !m_consent.pendingRequest())
        return;
    // A copy, not a reference: the card's actions compare it with the request pending when they
    // run, so a card left over from an earlier offer does nothing.
    const ConsentPolicy::Request request = *m_consent.pendingRequest();
    const bool blocked = m_dictation && !m_dictation->canStartMeeting();
    m_consentBlockedReason = blocked ? std::optional<QString>(consentBlockedText) : std::nullopt;
    publish();
    if (!m_panel)
        return;
    QPointer<MeetingNotesCoordinator> self(this);
    // Each card action belongs to the offer it was shown for.
    const auto forRequest = [self, request](void (MeetingNotesCoordinator::*operation)()) {
        return [self, request, operation] {
            if (self && self->m_consent.pendingRequest() == request)
                (self.data()->*operation)();
        };
    };
    MeetingConsentRequest card;
    card.title = m_pendingConsentTitle.value_or(defaultConsentTitle);
    card.message = blocked ? std::optional<QString>(consentBlockedText) : message;
    card.needsModel = !m_engine->isReady();
    card.microphoneOnly = m_microphoneOnly;
    card.acceptanceBlocked = blocked;
    card.focus = focus;
    card.onAccept = forRequest(&MeetingNotesCoordinator::acceptConsent);
    card.onDecline = forRequest(&MeetingNotesCoordinator::declineConsent);
    card.onCopy = [self] {
        if (self)
            self->copyConsentMessage();
    };
    // While the dictation blocks a meeting the card gets no prepare action, since prepareModels()
    // would refuse anyway.
    if (!blocked) {
        card.onPrepare = [self, request] {
            if (self && self->m_consent.pendingRequest() == request) {
                // Dropping the task does not end it: a QCoro coroutine starts at once and keeps
                // its own frame until it is done.
                QCoro::Task<void> preparation = self->prepareModels();
                Q_UNUSED(preparation)
            }
        };
    }
    m_panel->showMeetingConsent(std::move(card));
}

void MeetingNotesCoordinator::copyConsentMessage()
{
    // The copied state is set and confirmed on the card only if m_copyText reports success.
    if (!isLive() || !m_copyText || !m_copyText(consentMessage))
        return;
    m_consentMessageCopied = true;
    publish();
    if (m_panel)
        m_panel->confirmConsentCopied();
}

void MeetingNotesCoordinator::declineConsent()
{
    // Works without a pending request too, as settingsChanged() has already replaced the policy
    // when it comes here to clear the offer.
    if (const auto pending = m_consent.pendingRequest())
        m_consent.decline(*pending);
    m_pendingConsentTitle.reset();
    m_consentBlockedReason.reset();
    m_consentMessageCopied = false;
    if (m_phase == MeetingCoordinatorPhase::offered)
        setPhase(MeetingCoordinatorPhase::idle);
    publish();
    if (m_panel)
        m_panel->hide();
}

void MeetingNotesCoordinator::requestManualStart(bool microphoneOnly)
{
    if (!isLive() || isBusy())
        return;
    if (!m_settings.meetingNotesEnabled()) {
        m_settings.setMeetingNotesEnabled(true);
        // Called directly because the changed() signal is queued. Otherwise the offer would be
        // made under the old policy, and the late call would replace that policy together with the
        // offer. The queued call then finds the switch unchanged.
        settingsChanged();
    }
    offer(std::nullopt, microphoneOnly);
}

void MeetingNotesCoordinator::handleShortcut()
{
    if (!isLive() || (m_dictation && !m_dictation->canStartMeeting()))
        return;
    switch (m_phase) {
    case MeetingCoordinatorPhase::idle:
        requestManualStart(false);
        return;
    // Pressing the shortcut again does not answer the offer; it shows the card once more, this
    // time with the focus.
    case MeetingCoordinatorPhase::offered:
        showConsent(true, std::nullopt);
        return;
    case MeetingCoordinatorPhase::recording:
        stop();
        return;
    case MeetingCoordinatorPhase::preparing:
    case MeetingCoordinatorPhase::finishing:
        return;
    }
}

// Model preparation.

std::function<void()> MeetingNotesCoordinator::setupCancelAction()
{
    QPointer<MeetingNotesCoordinator> self(this);
    return [self] {
        if (!self)
            return;
        // Decided at the click, not when the card was shown. Cancelling a preparation also
        // declines the offer, so prepareModels() ends in idle and does not bring the card back.
        if (self->m_preparingModels) {
            self->cancelPreparation();
            self->declineConsent();
        } else {
            self->stop();
        }
    };
}

void MeetingNotesCoordinator::cancelPreparation()
{
    if (m_preparation)
        m_preparation->cancel();
}

QCoro::Task<void> MeetingNotesCoordinator::runPreparation(std::shared_ptr<MeetingEngineProviding> engine,
                                                          bool diarization, std::function<void(double)> progress,
                                                          std::shared_ptr<std::exception_ptr> failure, AsyncEvent done,
                                                          CancellationToken token)
{
    // The failure is stored before the event is set, so the waiting coroutine finds it there. The
    // event is set after a failure too, or prepareModels() would wait forever.
    try {
        QCoro::Task<void> preparing = engine->prepare(diarization, std::move(progress), token);
        co_await preparing;
    } catch (...) {
        *failure = std::current_exception();
    }
    done.set();
}

void MeetingNotesCoordinator::cancelLanguageModelDownload()
{
    if (m_languageModelFetch)
        m_languageModelFetch->cancel();
}

void MeetingNotesCoordinator::startLanguageModelFetch()
{
    // m_languageModelFetch stays set until a fetch has ended, so a second one cannot start beside
    // it.
    if (!m_languageModel || m_languageModelFetch || m_languageModel->isInstalled())
        return;
    const CancellationToken token;
    const AsyncEvent done;
    m_languageModelFetch = token;
    m_languageModelFetchDone = done;
    m_languageModelProgress = 0.0;
    publish();
    QCoro::Task<void> fetching = fetchLanguageModel(this, m_languageModel, m_epoch, done, token);
    Q_UNUSED(fetching)
}

// Summaries and the coach say why they cannot run while the language model
// is missing or its download failed, so nothing else reports its outcome.
QCoro::Task<void> MeetingNotesCoordinator::fetchLanguageModel(QPointer<MeetingNotesCoordinator> self,
                                                              std::shared_ptr<LanguageModelDownloading> languageModel,
                                                              QUuid epoch, AsyncEvent done, CancellationToken token)
{
    // Checked again for each progress value and after the download, because the account may have
    // ended or the coordinator may be gone by then.
    const auto owns = [self, epoch] { return self && self->isLive() && self->m_epoch == epoch; };
    const std::function<void(double)> progress = [self, owns](double value) {
        if (!owns())
            return;
        self->m_languageModelProgress = value;
        self->publish();
    };
    try {
        QCoro::Task<void> downloading = languageModel->download(progress, token);
        co_await downloading;
    } catch (...) {
    }
    // Set before the ownership check: after an invalidation this coroutine returns early, but
    // shutdown() still waits for the event.
    done.set();
    if (!owns())
        co_return;
    self->m_languageModelFetch.reset();
    self->m_languageModelProgress.reset();
    self->publish();
}

void MeetingNotesCoordinator::showPreparationProgress(double value, bool fromOffer)
{
    m_modelProgress = value;
    publish();
    // The card is drawn only while the offer it came from is still pending, so a late value does
    // not bring back a card the user dismissed.
    if (fromOffer && m_consent.pendingRequest() && m_panel)
        m_panel->showMeetingSetup(value, setupCancelAction());
}

QCoro::Task<void> MeetingNotesCoordinator::prepareModels()
{
    if (!isLive() || m_preparingModels)
        co_return;
    if (m_phase != MeetingCoordinatorPhase::idle && m_phase != MeetingCoordinatorPhase::offered)
        co_return;
    if (m_dictation && !m_dictation->canStartMeeting()) {
        m_statusMessage = preparationBlockedText;
        publish();
        co_return;
    }
    QPointer<MeetingNotesCoordinator> self(this);
    const QUuid epoch = m_epoch;
    // Read before the phase changes below; it decides later whether to return to the offer or to
    // idle.
    const bool fromOffer = m_phase == MeetingCoordinatorPhase::offered;
    // Goes up before setPhase() emits its signals, so listeners can already tell a model
    // preparation from the setup of a meeting, which shares the phase.
    m_preparingModels = true;
    m_modelProgress = 0.0;
    setPhase(MeetingCoordinatorPhase::preparing);
    publish();
    if (fromOffer && m_panel)
        m_panel->showMeetingSetup(0.0, setupCancelAction());

    auto speechProgress = [self, epoch, fromOffer](double value) {
        // A value that arrives after the preparation ended shows nothing.
        MainThread::post([self, epoch, fromOffer, value] {
            if (self && self->isLive() && self->m_epoch == epoch && self->m_preparingModels)
                self->showPreparationProgress(value, fromOffer);
        });
    };
    const CancellationToken token;
    const AsyncEvent finished;
    m_preparation = token;
    m_preparationDone = finished;
    const AsyncEvent engineDone;
    const auto engineFailure = std::make_shared<std::exception_ptr>();
    // Cancelling reaches the engine's own preparation, which is awaited to
    // its end: until then it holds the models, and a new preparation would
    // be refused as still running.
    QCoro::Task<void> running = runPreparation(m_engine, m_settings.meetingDiarization(), speechProgress, engineFailure,
                                               engineDone, token);
    Q_UNUSED(running)

    std::exception_ptr outcome;
    try {
        // The wait gets a token of its own that nobody cancels, so it ends only when the engine
        // does.
        QCoro::Task<void> waiting = awaitFuture(engineDone.future(), CancellationToken());
        co_await waiting;
        // A cancellation wins even if the engine finished successfully; whether the models are
        // ready is still read from the engine below.
        outcome = token.isCancelled() ? std::make_exception_ptr(CancelledError()) : *engineFailure;
    } catch (...) {
        outcome = std::current_exception();
    }

    // Comes before the ownership check, since shutdown() waits for it after the coordinator has
    // been invalidated.
    finished.set();

    const auto stillOwns = [&] { return self && self->isLive() && self->m_epoch == epoch; };
    if (!stillOwns())
        co_return;
    self->m_modelReady = self->m_engine->isReady();
    if (!outcome)
        self->m_statusMessage = modelReadyText;
    else if (isCancellation(outcome))
        self->m_statusMessage.reset();
    else
        self->m_statusMessage = describe(outcome);
    self->publish();
    // publish() runs listeners, which may have ended or deleted the coordinator, so ownership is
    // checked a second time.
    if (!stillOwns())
        co_return;
    self->m_preparation.reset();
    self->m_preparingModels = false;
    self->m_modelProgress.reset();
    // The offer may have been declined or withdrawn during the preparation; then there is no card
    // to return to.
    const bool backToOffer = fromOffer && self->m_consent.pendingRequest();
    self->setPhase(backToOffer ? MeetingCoordinatorPhase::offered : MeetingCoordinatorPhase::idle);
    self->publish();
    if (backToOffer) {
        // After a plain success the card returns without a message; otherwise it shows the status
        // text, such as the reason for a failure.
        const bool plainSuccess = self->m_modelReady && self->m_statusMessage == modelReadyText;
        self->showConsent(false, plainSuccess ? std::nullopt : self->m_statusMessage);
    }
    // Only once the speech models are ready: without them no meeting needs
    // a summary, and the user prepares again anyway.
    if (self && self->m_modelReady && !(outcome && isCancellation(outcome)))
        self->startLanguageModelFetch();
}

// Teardown and wake.

void MeetingNotesCoordinator::invalidate()
{
    if (m_invalidated)
        return;
    if (m_coach) {
        m_coach->stop();
        m_coach->invalidate();
    }
    // From here on isLive() is false, and with the new epoch the coroutines still waiting drop
    // their results when they resume.
    m_invalidated = true;
    m_epoch = QUuid::createUuid();
    m_consent = freshConsent(false);
    m_watcher->stop();
    m_watching = false;
    m_detectionTimer.stop();
    m_elapsedTimer.stop();
    if (m_preparation)
        m_preparation->cancel();
    if (m_languageModelFetch)
        m_languageModelFetch->cancel();
    if (m_work)
        m_work->cancel();
    if (m_panel)
        m_panel->hide();
    m_pendingConsentTitle.reset();
    for (auto operation = m_summaryOperations.begin(); operation != m_summaryOperations.end(); ++operation)
        restoreSummarizedStatus(operation.key());
    m_summaryOperations.clear();
    // The session and the meeting's id are taken out before clearMeeting(), because the cleanup
    // needs both afterwards.
    std::shared_ptr<MeetingSessionDriving> session = std::move(m_session);
    const std::optional<QUuid> meetingID = m_activeMeetingID;
    // Capture is revoked at once, while the session's own cancellation may take time and runs in
    // the cleanup.
    if (session)
        session->revokeCapture();
    clearMeeting();
    const AsyncEvent done;
    m_cleanup = done;
    QCoro::Task<void> cleanup = runCleanup(this, std::move(session), meetingID, done);
    Q_UNUSED(cleanup)
}

QCoro::Task<void> MeetingNotesCoordinator::runCleanup(QPointer<MeetingNotesCoordinator> self,
                                                      std::shared_ptr<MeetingSessionDriving> session,
                                                      std::optional<QUuid> meetingID, AsyncEvent done)
{
    // The session ends before its record is closed and the store flushed. If the coordinator is
    // gone by then, the record is left alone, but the event is still set for whoever waits.
    if (session) {
        QCoro::Task<void> cancelling = session->cancel();
        co_await cancelling;
    }
    if (self) {
        if (meetingID && self->m_store->record(*meetingID))
            self->endRecord(*meetingID, MeetingStatus::cancelled, accountEndedText);
        self->m_store->flush();
    }
    done.set();
}

QCoro::Task<void> MeetingNotesCoordinator::shutdown()
{
    QPointer<MeetingNotesCoordinator> self(this);
    invalidate();
    // Also set when invalidate() had run earlier, so a late shutdown waits for that cleanup. The
    // future is copied into the frame and `self` is checked after each wait, as the coordinator
    // may go away meanwhile.
    if (m_cleanup) {
        QFuture<void> cleanup = m_cleanup->future();
        co_await cleanup;
    }
    if (self && self->m_preparationDone) {
        QFuture<void> preparation = self->m_preparationDone->future();
        co_await preparation;
    }
    if (self && self->m_languageModelFetchDone) {
        QFuture<void> fetch = self->m_languageModelFetchDone->future();
        co_await fetch;
    }
    // Flushed once more, since the store may have changed after the flush in the cleanup.
    if (self)
        self->m_store->flush();
}

void MeetingNotesCoordinator::didWake()
{
    // An account that ended during sleep may not have been noticed yet, so the teardown happens
    // here.
    if (!isLive()) {
        invalidate();
        return;
    }
    try {
        RetentionSweeper::sweep(*m_store, m_settings.meetingRetentionDays(), now(), abandonedAudioAge);
        refreshRecords();
    } catch (const std::exception &error) {
        m_statusMessage = describe(error);
        publish();
    }
    if (m_watching) {
        // Makes the next pass use resume(). The timer is stopped first, or it could spend the flag
        // on readings from before the sleep, ahead of those that refresh() asks for.
        m_waking = true;
        m_detectionTimer.stop();
        m_watcher->refresh();
    }
}

} // namespace vrell
