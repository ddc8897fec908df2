#pragma once

#include "UI/Windows/WorkspacePresenter.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QSettings;

namespace vrell {

class AccountDictation;
class AuthStore;
class SettingsDesktop;
class WorkspaceWindow;

// Keeps the workspace window on the page the account's state calls for
// (sign-in, first-run setup or the overview), finishes the first-run setup
// from it and passes its other requests to the shell. Main thread only.
class WorkspaceWindowController final : public QObject {
    Q_OBJECT

public:
    // Set once the window has been opened on an account's overview.
    static inline const QString hasOpenedKey = QStringLiteral("workspace.hasOpened");

    // What the pages are chosen from; each must outlive the controller.
    struct Sources {
        AuthStore &auth;
        // The shared defaults domain, which keeps hasOpenedKey.
        QSettings &defaults;
        // What the settings pages ask of the desktop.
        SettingsDesktop &desktop;
        // The dictation controller in use at the time of each call.
        std::function<AccountDictation &()> dictation;
        // Whether an installed account is in use; without one the window signs in.
        std::function<bool()> hasAccount;
        // Which dictation set is installed: a new one rebuilds the page.
        std::function<quint64()> generation;
        // Whether the desktop asks for reduced motion; never, when empty.
        std::function<bool()> reduceMotion;
        // Whether the account has meeting notes; never, when empty.
        std::function<bool()> hasMeetings = {};
        // Stores the first-run setup's meeting notes choice through the
        // account's meeting notes; the choice is not offered when empty.
        std::function<void(bool)> setMeetingNotesEnabled = {};
        // Whether there is no tray icon to come back through, so that
        // closing the window minimises it instead of hiding it.
        bool withoutTray = false;
    };

    // What the shell does for the window's other requests.
    struct ShellOperations {
        std::function<void()> signOut;
        // The window's application menu: the status menu's rows as they
        // stand, and what a chosen row does.
        std::function<QList<StatusMenu::Row>()> menuRows;
        std::function<void(StatusMenu::Action)> perform;
    };

    WorkspaceWindowController(Sources sources, ShellOperations operations, QObject *parent = nullptr);

    // Stops the dictation's session for settings and brings the window
    // forward on its page.
    void open();
    // Whether an account's window shows first-run setup; puts the page in
    // the window when it is open.
    void showSettingUp(bool settingUp);
    // Both, in that order.
    void openSettingUp(bool settingUp);
    // Selects the meeting notes section of the window's settings.
    void openMeetingNotes() { m_presenter.openMeetingNotes(); }
    // The page of a section another part of the application builds.
    void setSectionPage(SettingsSection section, SettingsView::PageFactory page)
    {
        m_presenter.setSectionPage(section, std::move(page));
    }
    // The meeting-setup sheet's content, and the meeting notes page's request for it.
    void setMeetingSetup(std::function<QWidget *(std::function<void()> finished)> content)
    {
        m_presenter.setMeetingSetup(std::move(content));
    }
    void openMeetingSetup() { m_presenter.openMeetingSetup(); }

    bool isSettingUp() const { return m_isSettingUp; }
    // Null until first opened.
    WorkspaceWindow *window() const { return m_presenter.window(); }
    std::optional<WorkspacePresenter::Entry> displayedEntry() const { return m_presenter.displayedEntry(); }
    SettingsView *settingsView() const { return m_presenter.settingsView(); }

private:
    WorkspacePresenter::Page page() const;
    void finishSetup();

    Sources m_sources;
    ShellOperations m_operations;
    WorkspacePresenter m_presenter;
    bool m_isSettingUp = false;
};

} // namespace vrell
