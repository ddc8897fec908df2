#pragma once

#include "UI/Settings/SettingsView.h"
#include "UI/Windows/StatusMenu.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vrell {

class AuthStore;
class SettingsDesktop;
class SettingsDictation;
class WorkspaceWindow;

// Keeps the workspace window, made when it is first presented, showing the
// settings window for where the application stands (sign-in, first-run
// setup or the account's sections) and reports what its pages and menu bar
// ask for.
class WorkspacePresenter final : public QObject {
    Q_OBJECT

public:
    enum class Entry { signIn, setup, overview };

    struct Page {
        Entry entry = Entry::signIn;
        // Which dictation set the page is for: a new one rebuilds the page.
        quint64 generation = 0;
        // The signed-in account, for setup and the overview.
        QString accountName{};
        QString accountEmail{};
        // The dictation controller the settings show; must outlive the page.
        SettingsDictation *dictation = nullptr;
        std::optional<QString> accountID{};
        // Whether the account shown is still the authorized one.
        std::function<bool()> isAccountAuthorized{};
        bool hasMeetings = false;
        // Stores the first-run setup's meeting notes choice; only with meetings.
        std::function<void(bool)> onMeetingNotesEnabledChange{};
    };

    // `auth` drives the sign-in page; it and `desktop` must outlive the
    // presenter. `reduceMotion` tells whether the desktop asks for it; never,
    // when empty.
    WorkspacePresenter(AuthStore &auth, SettingsDesktop &desktop, std::function<bool()> reduceMotion = {},
                       QObject *parent = nullptr);
    ~WorkspacePresenter() override;

    // The rows of the window's application menu, read each time it opens.
    void setMenuRows(std::function<QList<StatusMenu::Row>()> rows) { m_menuRows = std::move(rows); }

    // Whether closing the window minimises it instead of hiding it
    // (WorkspaceWindow::setMinimizesOnClose); set before it is first presented.
    void setMinimizesOnClose(bool minimizes) { m_minimizesOnClose = minimizes; }

    // The page of a section that another part of the application builds;
    // used from the next page built.
    void setSectionPage(SettingsSection section, SettingsView::PageFactory page);
    // The meeting-setup sheet's content, built by the meeting notes; used
    // from the next page built.
    void setMeetingSetup(std::function<QWidget *(std::function<void()> finished)> content)
    {
        m_meetingSetup = std::move(content);
    }

    // Puts `page` in the window, when there is one and it shows another page.
    void show(const Page &page);
    // Makes the window when there is none, shows `page` in it and brings it
    // to the front.
    void present(const Page &page);

    // Null until first presented.
    WorkspaceWindow *window() const { return m_window.get(); }
    std::optional<Entry> displayedEntry() const { return m_displayedEntry; }
    // The settings window shown, if any.
    SettingsView *settingsView() const { return m_view; }
    // Selects the meeting notes section of the settings shown.
    void openMeetingNotes();
    // The meeting notes page asks for the setup sheet.
    void openMeetingSetup();

signals:
    void finishSetupRequested();
    void signOutRequested();
    void menuActionChosen(StatusMenu::Action action);

private:
    void build(const Page &page);

    AuthStore &m_auth;
    SettingsDesktop &m_desktop;
    std::function<bool()> m_reduceMotion;
    std::map<SettingsSection, SettingsView::PageFactory> m_sectionPages;
    std::function<QWidget *(std::function<void()>)> m_meetingSetup;
    QPointer<SettingsView> m_view;
    std::function<QList<StatusMenu::Row>()> m_menuRows;
    std::unique_ptr<WorkspaceWindow> m_window;
    std::optional<Entry> m_displayedEntry;
    quint64 m_displayedGeneration = 0;
    bool m_minimizesOnClose = false;
};

} // namespace vrell
