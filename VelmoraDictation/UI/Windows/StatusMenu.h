#pragma once

#include "Dictation/DictationStage.h"
#include "Meetings/MeetingCoordinatorPhase.h"
#include "Osmet/NarrationActivity.h"
#include "TranscriberState.h"
#include "UI/Brand/VelmoraMenuBarIcon.h"

#include <QList>
#include <QString>
#include <optional>

// The status item's icon, tooltip, status sentence and menu rows, computed
// from a snapshot of the application's state so that the rules can be read
// (and tested) apart from the tray.
namespace vrell::StatusMenu {

struct Snapshot {
    bool authenticated = false;
    bool restoring = false;
    bool microphoneAuthorized = true;
    bool accessibilityTrusted = true;
    bool onboardingComplete = false;
    bool hotkeyTapEnabled = false;
    QString hotkeyName;
    TranscriberState transcriberState = TranscriberState::modelMissing();
    bool isPreparingModel = false;
    // None when no coordinator is installed.
    std::optional<MeetingCoordinatorPhase> meetingPhase;
    bool preparingMeetingModels = false;
    NarrationActivity narration = NarrationActivity::none;
    bool hasLastTranscription = false;
    bool isCheckingForUpdates = false;
    std::optional<QString> availableVersion;
    bool executableReplaced = false;
    // The signed-in user's address, when the session store has a user.
    std::optional<QString> userEmail;
    // The history store's last problem with its file, in its own words.
    std::optional<QString> historyError;

    bool permissionsGranted() const { return microphoneAuthorized && accessibilityTrusted; }
};

enum class Action {
    none,
    openSettings,
    openSignIn,
    openOnboarding,
    downloadModel,
    toggleMeetingNotes,
    declineMeetingNotes,
    openMeetingNotesWorkspace,
    finishOsmetRecording,
    copyLastDictation,
    checkForUpdates,
    relaunchFromDisk,
    signOut,
    quit,
};

struct Row {
    enum class Kind { item, separator };

    Kind kind = Kind::item;
    QString title;
    Action action = Action::none;
    bool enabled = true;
    // A key to press with Ctrl, e.g. "," or "q"; empty for none.
    QString shortcut;

    static Row separator() { return {Kind::separator, {}, Action::none, false, {}}; }
    friend bool operator==(const Row &, const Row &) = default;
};

struct IconLook {
    VelmoraMenuBarIcon::State state = VelmoraMenuBarIcon::State::idle;
    // Also the accessibility label.
    QString tooltip;
    friend bool operator==(const IconLook &, const IconLook &) = default;
};

IconLook iconLook(DictationStage activity, std::optional<MeetingCoordinatorPhase> meetingPhase);
QString statusLine(const Snapshot &snapshot);
QString meetingToggleTitle(const Snapshot &snapshot);
// The menu as it is built each time it opens, top to bottom.
QList<Row> rows(const Snapshot &snapshot);

} // namespace vrell::StatusMenu
