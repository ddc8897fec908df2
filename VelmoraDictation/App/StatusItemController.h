#pragma once

#include "UI/Windows/StatusMenu.h"

#include <QObject>
#include <functional>

namespace vrell {

class AccountDictation;
class AccountMeetingNotes;
class AuthStore;
class Permissions;
class StatusItem;
class UpdateSchedule;

// Keeps the status item's icon and menu showing the application's state and
// carries out the action the user chose from the menu. Main thread only.
class StatusItemController final : public QObject {
    Q_OBJECT

public:
    // What the menu shows and acts on directly; each must outlive the
    // controller.
    struct Sources {
        const AuthStore &auth;
        const Permissions &permissions;
        // The dictation controller in use at the time of each call.
        std::function<AccountDictation &()> dictation;
        AccountMeetingNotes &meetingNotes;
        UpdateSchedule &updates;
        // While the session is suspended the icon shows no dictation.
        std::function<bool()> sessionSuspended;
    };

    // What the shell does for the menu's window, account and model rows, and
    // before the menu opens.
    struct ShellOperations {
        std::function<void()> openSettings;
        std::function<void()> openSignIn;
        std::function<void()> openOnboarding;
        std::function<void()> openMeetingNotesWorkspace;
        std::function<void()> prepareModel;
        std::function<void()> signOut;
        std::function<void()> quit;
        std::function<void()> menuWillOpen;
    };

    // `item` must outlive the controller.
    StatusItemController(StatusItem &item, Sources sources, ShellOperations operations, QObject *parent = nullptr);

    // Draws the icon and the menu, shows the item and from then on rebuilds
    // the menu when the session store or the update check changes.
    void show();
    void refreshIcon();
    void refreshMenu();

    StatusMenu::Snapshot snapshot() const;
    void perform(StatusMenu::Action action);

private:
    void finishNarration();
    void copyLastDictation();

    StatusItem &m_item;
    Sources m_sources;
    ShellOperations m_operations;
};

} // namespace vrell
