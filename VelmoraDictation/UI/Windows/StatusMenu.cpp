/*
 * Turns a Snapshot of the application's state into the tray icon's look, a status line and the
 * list of menu rows. The functions keep no state and touch no widgets, so the same input gives the
 * same result. rows builds the whole menu and takes its texts from statusLine and
 * meetingToggleTitle; iconLook stands apart and needs only the two activities. Where several
 * conditions hold at once, the order of the tests decides which one the user sees.
 */
#include "StatusMenu.h"

#include <cmath>

namespace vrell::StatusMenu {

namespace {

// Paused narration counts as active, so it still blocks the meeting toggle.
bool narrationIsActive(const Snapshot &snapshot)
{
    return snapshot.narration != NarrationActivity::none;
}

// The last step of statusLine, reached once account and permissions are in order. A state that
// none of the tests names is treated as ready for dictation.
QString transcriberLine(const Snapshot &snapshot)
{
    const TranscriberState &state = snapshot.transcriberState;
    if (const auto *downloading = std::get_if<TranscriberState::Downloading>(&state.value())) {
        // Cut off, not rounded: a progress of 0.999 gives 99, so 100 does not appear before the
        // download is complete.
        const int percent = static_cast<int>(std::trunc(downloading->progress * 100));
        return QStringLiteral("Downloading voice recognition… %1%").arg(percent);
    }
    if (state.is<TranscriberState::Failed>())
        return QStringLiteral("Voice download didn’t finish");
    if (state.is<TranscriberState::ModelMissing>())
        return QStringLiteral("Voice setup needed");
    if (state.is<TranscriberState::Loading>())
        return snapshot.isPreparingModel ? QStringLiteral("Warming up…")
                                         : QStringLiteral("Voice recognition is ready to load");
    // Before onboarding is complete the inactive key is not reported as a fault, and the normal
    // hint is shown.
    if (snapshot.onboardingComplete && !snapshot.hotkeyTapEnabled)
        return QStringLiteral("Dictation key isn’t working — try reopening Velmora Vrell");
    return QStringLiteral("Hold ") + snapshot.hotkeyName + QStringLiteral(" to dictate");
}

} // namespace

// Dictation comes before meetings: while a meeting is being recorded, a running dictation still
// sets icon and tooltip. The meeting's look returns when the dictation stage is neither
// transcribing nor recording.
IconLook iconLook(DictationStage activity, std::optional<MeetingCoordinatorPhase> meetingPhase)
{
    using State = VelmoraMenuBarIcon::State;
    if (activity == DictationStage::transcribing)
        return {State::transcribing, QStringLiteral("Velmora Vrell — Transcribing")};
    if (activity == DictationStage::recording)
        return {State::recording, QStringLiteral("Velmora Vrell — Recording")};
    // No phase at all is handled like idle.
    switch (meetingPhase.value_or(MeetingCoordinatorPhase::idle)) {
    case MeetingCoordinatorPhase::idle:
        break;
    case MeetingCoordinatorPhase::offered:
        // An offer changes only the tooltip. The icon stays idle because nothing is being recorded
        // yet.
        return {State::idle, QStringLiteral("Velmora Vrell — Meeting consent awaiting review")};
    case MeetingCoordinatorPhase::preparing:
        return {State::meeting, QStringLiteral("Velmora Vrell — Preparing meeting notes")};
    case MeetingCoordinatorPhase::recording:
        return {State::meeting, QStringLiteral("Velmora Vrell — Taking meeting notes")};
    case MeetingCoordinatorPhase::finishing:
        return {State::meeting, QStringLiteral("Velmora Vrell — Finishing meeting notes")};
    }
    return {State::idle, QStringLiteral("Velmora Vrell")};
}

// The first match wins, from running activity through account and permissions to the transcriber.
// A meeting being recorded is therefore reported even when the user is signed out. With both
// permissions missing, only the microphone is named until it is granted. An empty meetingPhase
// equals neither phase and falls through.
QString statusLine(const Snapshot &snapshot)
{
    if (snapshot.meetingPhase == MeetingCoordinatorPhase::finishing)
        return QStringLiteral("Finishing meeting notes…");
    if (snapshot.meetingPhase == MeetingCoordinatorPhase::recording)
        return QStringLiteral("Taking meeting notes — audio stays on this Mac");
    if (narrationIsActive(snapshot))
        return snapshot.narration == NarrationActivity::paused ? QStringLiteral("Velmora Osmet narration paused")
                                                               : QStringLiteral("Narrating for Velmora Osmet");
    if (!snapshot.authenticated)
        return snapshot.restoring ? QStringLiteral("Checking your Velmora account…")
                                  : QStringLiteral("Sign in to use Velmora Vrell");
    if (!snapshot.microphoneAuthorized)
        return QStringLiteral("Microphone access needed");
    if (!snapshot.accessibilityTrusted)
        return QStringLiteral("Accessibility access needed");
    return transcriberLine(snapshot);
}

// The title names what the toggle would do in the current phase. While finishing, or idle during
// narration, it gives the reason for waiting, and rows disables the entry.
QString meetingToggleTitle(const Snapshot &snapshot)
{
    switch (snapshot.meetingPhase.value_or(MeetingCoordinatorPhase::idle)) {
    case MeetingCoordinatorPhase::idle:
        return narrationIsActive(snapshot) ? QStringLiteral("Meeting Notes — Finish Osmet First")
                                           : QStringLiteral("Take Meeting Notes…");
    case MeetingCoordinatorPhase::offered:
        return QStringLiteral("Review Meeting Consent…");
    case MeetingCoordinatorPhase::preparing:
        return snapshot.preparingMeetingModels ? QStringLiteral("Cancel Model Preparation")
                                               : QStringLiteral("Cancel Meeting Setup");
    case MeetingCoordinatorPhase::recording:
        return QStringLiteral("Stop Meeting Notes");
    case MeetingCoordinatorPhase::finishing:
        return QStringLiteral("Finishing Meeting Notes…");
    }
    return {};
}

// Rows are appended from top to bottom, so the order of the code is the order of the menu. Signed
// out and without a history error, the result is six rows: sign in, status, separator, updates,
// separator, quit.
QList<Row> rows(const Snapshot &snapshot)
{
    const bool signedIn = snapshot.authenticated;
    const bool ready = signedIn && snapshot.permissionsGranted() && snapshot.onboardingComplete;
    QList<Row> menu;

    if (signedIn)
        menu.append(
            {Row::Kind::item, QStringLiteral("Open Velmora Vrell…"), Action::openSettings, true, QStringLiteral(",")});
    else
        menu.append({Row::Kind::item, QStringLiteral("Sign in to Velmora Vrell…"), Action::openSignIn, true, {}});
    // Rows with Action::none are disabled and serve only as information.
    menu.append({Row::Kind::item, statusLine(snapshot), Action::none, false, {}});
    // The menu is the one place a user looks whatever page the window shows.
    if (snapshot.historyError)
        menu.append({Row::Kind::item, *snapshot.historyError, Action::none, false, {}});

    // At most one of these three rows appears. With setup unfinished and the model missing,
    // `ready` is false, so the user gets Finish Setup and sees the download only afterwards.
    if (ready && snapshot.transcriberState.is<TranscriberState::ModelMissing>())
        menu.append({Row::Kind::item, QStringLiteral("Download Voice Recognition…"), Action::downloadModel, true, {}});
    else if (ready && snapshot.transcriberState.is<TranscriberState::Failed>())
        menu.append({Row::Kind::item, QStringLiteral("Retry Voice Download…"), Action::downloadModel, true, {}});
    else if (signedIn && !(snapshot.permissionsGranted() && snapshot.onboardingComplete))
        menu.append({Row::Kind::item, QStringLiteral("Finish Setup…"), Action::openOnboarding, true, {}});

    if (signedIn && snapshot.meetingPhase) {
        // The row stays visible but disabled while a meeting is finishing or narration is active.
        const bool toggleEnabled = *snapshot.meetingPhase != MeetingCoordinatorPhase::finishing
            && !narrationIsActive(snapshot);
        menu.append({Row::Kind::item, meetingToggleTitle(snapshot), Action::toggleMeetingNotes, toggleEnabled, {}});
        if (*snapshot.meetingPhase == MeetingCoordinatorPhase::offered)
            menu.append({Row::Kind::item, QStringLiteral("Not Now"), Action::declineMeetingNotes, true, {}});
        menu.append(
            {Row::Kind::item, QStringLiteral("Open Meeting Notes…"), Action::openMeetingNotesWorkspace, true, {}});
    }
    if (signedIn && narrationIsActive(snapshot))
        menu.append(
            {Row::Kind::item, QStringLiteral("Finish Osmet Recording"), Action::finishOsmetRecording, true, {}});
    if (signedIn && snapshot.hasLastTranscription)
        menu.append({Row::Kind::item, QStringLiteral("Copy Last Dictation"), Action::copyLastDictation, true, {}});

    menu.append(Row::separator());
    // A running check hides a known version. With version 2.1 available and no check running, the
    // title is "Update to 2.1…". The action is the same for all three titles.
    QString updateTitle = QStringLiteral("Check for Updates…");
    if (snapshot.isCheckingForUpdates)
        updateTitle = QStringLiteral("Checking for Updates…");
    else if (snapshot.availableVersion)
        updateTitle = QStringLiteral("Update to ") + *snapshot.availableVersion + QStringLiteral("…");
    menu.append({Row::Kind::item, updateTitle, Action::checkForUpdates, true, {}});
    if (signedIn && snapshot.executableReplaced)
        menu.append(
            {Row::Kind::item, QStringLiteral("Relaunch to Finish Update…"), Action::relaunchFromDisk, true, {}});
    // The address and Sign Out form one group with its own separator, added only when an address
    // is known.
    if (signedIn && snapshot.userEmail) {
        menu.append(Row::separator());
        menu.append({Row::Kind::item, *snapshot.userEmail, Action::none, false, {}});
        menu.append({Row::Kind::item, QStringLiteral("Sign Out"), Action::signOut, true, {}});
    }
    menu.append(Row::separator());
    // Added without a condition, so quitting is possible in every state.
    menu.append({Row::Kind::item, QStringLiteral("Quit Velmora Vrell"), Action::quit, true, QStringLiteral("q")});
    return menu;
}

} // namespace vrell::StatusMenu
