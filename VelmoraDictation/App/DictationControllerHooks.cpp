// The controller's shortcuts, its listening and the hooks other parts of the
// application call it through, and the companion's narration.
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

// MARK: Shortcuts, listening and outside hooks

bool DictationController::isOccupied() const
{
    return m_phase.isBusy() || m_narration.isActive() || m_meetingHooks.meetingIsPreparingModels();
}

// Unlike canStartMeeting(), this refuses during an active meeting but not during a shortcut
// capture, so updateHotkey() can still store the new key while a capture is open.
bool DictationController::canChangeShortcuts() const
{
    return m_authorization.isAuthorized() && !isOccupied() && !m_speech.isPreparingModel()
        && !m_meetingHooks.meetingIsActive() && !m_shortcuts.isUpdatePromptPresented();
}

// An active meeting does not count here, so handleMeetingShortcut() still runs its action during
// one.
bool DictationController::canStartMeeting() const
{
    return m_authorization.isAuthorized() && !isOccupied() && !m_speech.isPreparingModel() && !m_shortcuts.isCapturing()
        && !m_shortcuts.isUpdatePromptPresented();
}

bool DictationController::startListening()
{
    return m_shortcuts.start();
}

// Ends a narration or a recording, but a dictation already transcribing keeps its task;
// endAuthenticatedSession() cancels that itself.
void DictationController::stopListening()
{
    m_narration.cancel(QStringLiteral("vrell_stopped"));
    m_gate.invalidate();
    if (m_phase.is<DictationPhase::Recording>())
        cancelRecording();
    m_shortcuts.stop();
}

void DictationController::setCapturingShortcut(bool capturing)
{
    // Ending a capture is accepted in any state, while beginning one has to pass the checks below.
    if (!capturing) {
        m_shortcuts.endCapture();
    } else if (canChangeShortcuts() && !m_shortcuts.isCapturing()) {
        // The capture notes whether the keys are listened for, so it has to begin before
        // stopListening() turns that off; otherwise endCapture() would not start listening again.
        m_shortcuts.beginCapture();
        stopListening();
    }
}

void DictationController::updateHotkey(const Hotkey &hotkey)
{
    if (canChangeShortcuts())
        m_shortcuts.changeHotkey(hotkey);
}

bool DictationController::updateMeetingHotkey(const Hotkey &hotkey)
{
    return canChangeShortcuts() && m_shortcuts.changeMeetingHotkey(hotkey);
}

void DictationController::handleMeetingShortcut()
{
    if (canStartMeeting() && m_shortcuts.meetingShortcutIsUsable() && m_onMeetingShortcut)
        m_onMeetingShortcut();
}

bool DictationController::suspendForUpdatePrompt()
{
    if (m_meetingHooks.meetingIsActive() || m_narration.isActive() || m_phase.isBusy() || m_shortcuts.isCapturing())
        return false;
    // As with a capture, listening is noted first and stopped afterwards, for endUpdatePrompt() to
    // resume it.
    m_shortcuts.beginUpdatePrompt();
    stopListening();
    return true;
}

void DictationController::endUpdatePrompt()
{
    m_shortcuts.endUpdatePrompt();
}

void DictationController::stopSessionForSettings()
{
    // Checked first because a narration also publishes the recording phase: without the return,
    // the code below would commit it as a dictation.
    if (m_narration.isActive()) {
        m_narration.finish(QStringLiteral("vrell_settings"));
        return;
    }
    if (!m_phase.isBusy())
        return;
    m_gate.invalidate();
    if (m_phase.is<DictationPhase::Recording>()) {
        // The recording ends here without a key event, so the engine's hold or lock is cleared
        // before the commit.
        m_shortcuts.resetSession();
        commitRecording();
    }
    // Shown for a session caught while transcribing too, not only for a recording.
    publish(m_showSettingsStopBanner, true);
    m_bannerDismissal.start(settingsBannerDuration, [this] { publish(m_showSettingsStopBanner, false); });
}

void DictationController::endAuthenticatedSession()
{
    m_speech.endEpoch();
    // Drops the notes to resume, so closing a capture or update prompt later does not start
    // listening again.
    m_shortcuts.forgetResumption();
    // Comes before stopListening(), which would cancel the narration with the reason vrell_stopped
    // instead.
    m_narration.cancel(QStringLiteral("signed_out"));
    stopListening();
    if (m_transcriptionTask)
        m_transcriptionTask->cancel();
    // The queue is emptied before the first task is cancelled, so anything a cancellation runs
    // finds no superseded dictation waiting.
    for (SupersededTranscription &superseded : std::exchange(m_superseded, {}))
        superseded.task.cancel();
    finishSession();
    // The last text and the waiting words both go, which leaves wordsToCopy() nothing from the
    // ended session.
    publish(m_lastTranscription, QString());
    publish(m_lastDeliveryNeedsCopy, false);
    publish(m_waitingWords, std::optional<QString>());
    publish(m_statusMessage, std::optional<QString>());
    publish(m_phase, DictationPhase::idle());
    m_platform.indicator.hide();
    m_history.flush();
}

// MARK: Companion narration

void DictationController::startOsmetNarration(const QUuid &id, std::function<void(const QVariantMap &)> event)
{
    // A refusal throws, so nothing below it has been changed by then.
    m_narration.throwIfRefused(isOccupied() || m_speech.isPreparingModel() || m_meetingHooks.meetingIsActive()
                               || m_shortcuts.isCapturing() || m_shortcuts.isUpdatePromptPresented());
    m_errorDismissal.cancel();
    // Published before the start, so a failure text set while starting is not overwritten.
    publish(m_statusMessage, std::optional<QString>(narrationStatusText));
    m_narration.start(id, std::move(event));
}

// Maps the narration onto the dictation's own phases, so checks of the phase treat it like a
// running dictation.
void DictationController::narrationStateChanged(OsmetNarrationState state)
{
    switch (state) {
    case OsmetNarrationState::Recording:
        publish(m_phase, DictationPhase::recording());
        // Locked: the engine ignores taps and turns Escape into a commit,
        // which finishes the narration.
        m_shortcuts.resetSession(true);
        // The indicator may call the level provider after the controller is gone; the guarded
        // pointer then gives 0.
        m_platform.indicator.showOsmet(
            false, [self = QPointer<DictationController>(this)] { return self ? self->m_recorder.level() : 0.0f; });
        break;
    case OsmetNarrationState::Paused:
        // A pause stays in the recording phase and leaves the shortcuts locked; only the level
        // shown drops to 0.
        publish(m_phase, DictationPhase::recording());
        m_platform.indicator.showOsmet(true, [] { return 0.0f; });
        break;
    case OsmetNarrationState::Finishing:
        // Lifts the lock set while recording.
        m_shortcuts.resetSession();
        publish(m_phase, DictationPhase::transcribing());
        m_platform.indicator.showTranscribing();
        break;
    case OsmetNarrationState::Finished:
    case OsmetNarrationState::Cancelled:
    case OsmetNarrationState::Failed:
        m_shortcuts.resetSession();
        publish(m_phase, DictationPhase::idle());
        m_platform.indicator.hide();
        // A finished or cancelled narration clears the narrating text; a failed one replaces it.
        publish(m_statusMessage,
                state == OsmetNarrationState::Failed ? std::optional<QString>(narrationFailureText) : std::nullopt);
        break;
    }
}

} // namespace vrell
