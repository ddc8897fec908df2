/*
 * Gathers the state of sign-in, permissions, dictation, meeting notes and updates into one
 * snapshot for the menu, and turns a chosen row into a call. None of that state is kept here: each
 * refresh asks the sources anew. Menu rebuilds come from the menu's opening, the signals connected
 * in show() and direct calls; the icon is redrawn by show() and by callers of refreshIcon().
 * Chosen actions either go to the shell's operations or act on the sources directly.
 */
#include "StatusItemController.h"

#include "AccountDictation.h"
#include "AccountMeetingNotes.h"
#include "Authentication/AuthStore.h"
#include "Permissions/Permissions.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"
#include "UI/Windows/StatusItem.h"
#include "UpdateSchedule.h"

namespace vrell {

StatusItemController::StatusItemController(StatusItem &item, Sources sources, ShellOperations operations,
                                           QObject *parent)
    : QObject(parent)
    , m_item(item)
    , m_sources(std::move(sources))
    , m_operations(std::move(operations))
{
    connect(&m_item, &StatusItem::actionChosen, this, &StatusItemController::perform);
    // menuWillOpen() runs first, so whatever it brings up to date is already in the snapshot that
    // follows.
    connect(&m_item, &StatusItem::menuAboutToShow, this, [this] {
        m_operations.menuWillOpen();
        refreshMenu();
    });
}

void StatusItemController::show()
{
    // Menu and icon are set before the item is shown, so it appears with its content in place.
    refreshMenu();
    refreshIcon();
    m_item.show();
    // Connected here and not in the constructor, so changes before show() do not rebuild the menu;
    // a second call would connect again and rebuild twice per change.
    connect(&m_sources.updates.updates(), &UpdateController::isCheckingChanged, this,
            &StatusItemController::refreshMenu);
    connect(&m_sources.auth, &AuthStore::stateChanged, this, &StatusItemController::refreshMenu);
}

void StatusItemController::refreshIcon()
{
    const MeetingNotesHub *meetings = m_sources.meetingNotes.current();
    // A suspended session settles the dictation part as idle without asking the dictation; the
    // meeting's phase is passed on either way.
    const DictationStage activity = m_sources.sessionSuspended() ? DictationStage::idle
                                                                 : m_sources.dictation().activity();
    m_item.showActivity(activity, meetings ? std::optional(meetings->phase()) : std::nullopt);
}

void StatusItemController::refreshMenu()
{
    m_item.showMenu(snapshot());
}

StatusMenu::Snapshot StatusItemController::snapshot() const
{
    // Fetched afresh on each call and not kept, since the function may return another controller
    // next time.
    const AccountDictation &dictation = m_sources.dictation();
    const AuthStore &auth = m_sources.auth;
    const UpdateController &updates = m_sources.updates.updates();
    StatusMenu::Snapshot snapshot;
    snapshot.authenticated = auth.isAuthenticated();
    snapshot.restoring = auth.isRestoring();
    // Any status other than Granted reads as not authorized.
    snapshot.microphoneAuthorized = m_sources.permissions.microphoneStatus() == PermissionStatus::Granted;
    snapshot.accessibilityTrusted = m_sources.permissions.accessibilityStatus() == PermissionStatus::Granted;
    snapshot.onboardingComplete = dictation.settings().onboardingComplete();
    snapshot.hotkeyTapEnabled = dictation.hotkeyTapEnabled();
    snapshot.hotkeyName = dictation.hotkeyDisplayName();
    snapshot.transcriberState = dictation.transcriberState();
    snapshot.isPreparingModel = dictation.isPreparingModel();
    // Without a current hub the two meeting fields keep the snapshot's defaults.
    if (const MeetingNotesHub *meetings = m_sources.meetingNotes.current()) {
        snapshot.meetingPhase = meetings->phase();
        snapshot.preparingMeetingModels = meetings->preparingModels();
    }
    snapshot.narration = dictation.narration();
    snapshot.hasLastTranscription = !dictation.lastTranscription().isEmpty();
    snapshot.isCheckingForUpdates = updates.isChecking();
    if (updates.availableRelease())
        snapshot.availableVersion = updates.availableRelease()->version;
    snapshot.executableReplaced = m_sources.updates.executableWasReplaced();
    if (auth.user())
        snapshot.userEmail = auth.user()->email;
    snapshot.historyError = dictation.history().persistenceError();
    return snapshot;
}

void StatusItemController::perform(StatusMenu::Action action)
{
    using Action = StatusMenu::Action;
    // No default label, so the compiler can warn when a new action has no case.
    switch (action) {
    case Action::none:
        return;
    case Action::openSettings:
        m_operations.openSettings();
        return;
    case Action::openSignIn:
        m_operations.openSignIn();
        return;
    case Action::openOnboarding:
        m_operations.openOnboarding();
        return;
    case Action::downloadModel:
        m_operations.prepareModel();
        return;
    case Action::toggleMeetingNotes:
        m_sources.meetingNotes.toggle();
        return;
    case Action::declineMeetingNotes:
        m_sources.meetingNotes.decline();
        return;
    case Action::openMeetingNotesWorkspace:
        m_operations.openMeetingNotesWorkspace();
        return;
    case Action::finishOsmetRecording:
        finishNarration();
        return;
    case Action::copyLastDictation:
        copyLastDictation();
        return;
    case Action::checkForUpdates:
        m_sources.updates.checkOnRequest();
        return;
    case Action::relaunchFromDisk:
        m_sources.updates.relaunchFromDisk();
        return;
    case Action::signOut:
        m_operations.signOut();
        return;
    case Action::quit:
        m_operations.quit();
        return;
    }
}

void StatusItemController::finishNarration()
{
    AccountDictation &dictation = m_sources.dictation();
    // The menu was drawn from an earlier snapshot, so the narration may have ended before the row
    // was chosen; then nothing is done.
    if (dictation.narration() != NarrationActivity::none)
        dictation.finishNarration(QStringLiteral("vrell_stop"));
}

void StatusItemController::copyLastDictation()
{
    m_sources.dictation().copyLastDictation();
}

} // namespace vrell
