/*
 * Turns the state of the account and the dictation into the page the workspace window shows, and
 * routes the window's signals back to the shell. The choice of page is made in page() alone;
 * showSettingUp() and open() each build a fresh one, the first to update the presenter and the
 * second to bring the window forward. m_isSettingUp picks between setup and overview, but counts
 * only while an account is in use.
 */
#include "WorkspaceWindowController.h"

#include "AccountDictation.h"
#include "Authentication/AuthStore.h"
#include "Support/SettingsStore.h"

#include <QSettings>

namespace vrell {

// m_presenter is built from references held in m_sources, so m_sources has to stay declared ahead
// of it in the class.
WorkspaceWindowController::WorkspaceWindowController(Sources sources, ShellOperations operations, QObject *parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_operations(std::move(operations))
    , m_presenter(m_sources.auth, m_sources.desktop, m_sources.reduceMotion)
{
    connect(&m_presenter, &WorkspacePresenter::finishSetupRequested, this, &WorkspaceWindowController::finishSetup);
    connect(&m_presenter, &WorkspacePresenter::signOutRequested, this, [this] {
        if (m_sources.hasAccount())
            m_operations.signOut();
    });
    m_presenter.setMinimizesOnClose(m_sources.withoutTray);
    m_presenter.setMenuRows([this] { return m_operations.menuRows(); });
    connect(&m_presenter, &WorkspacePresenter::menuActionChosen, this,
            [this](StatusMenu::Action action) { m_operations.perform(action); });
}

WorkspacePresenter::Page WorkspaceWindowController::page() const
{
    using Entry = WorkspacePresenter::Entry;
    SettingsDictation *dictation = &m_sources.dictation().settingsDictation();
    if (!m_sources.hasAccount())
        return {.entry = Entry::signIn, .generation = m_sources.generation(), .dictation = dictation};
    const AuthUser &user = *m_sources.auth.user();
    const QString userID = user.id;
    const bool hasMeetings = m_sources.hasMeetings && m_sources.hasMeetings();
    return {
        .entry = m_isSettingUp ? Entry::setup : Entry::overview,
        .generation = m_sources.generation(),
        .accountName = user.name,
        .accountEmail = user.email,
        .dictation = dictation,
        .accountID = userID,
        // Only while the same account is still the one in use.
        .isAccountAuthorized =
            [this, userID] {
                const auto current = m_sources.auth.user();
                return m_sources.hasAccount() && current && current->id == userID;
            },
        .hasMeetings = hasMeetings,
        .onMeetingNotesEnabledChange = hasMeetings ? m_sources.setMeetingNotesEnabled : std::function<void(bool)>(),
    };
}

void WorkspaceWindowController::open()
{
    m_sources.dictation().stopSessionForSettings();
    if (m_sources.hasAccount() && !m_isSettingUp)
        m_sources.defaults.setValue(hasOpenedKey, true);
    m_presenter.present(page());
}

void WorkspaceWindowController::showSettingUp(bool settingUp)
{
    // Set before page() runs, since page() reads it to choose the entry.
    m_isSettingUp = settingUp;
    m_presenter.show(page());
}

void WorkspaceWindowController::openSettingUp(bool settingUp)
{
    showSettingUp(settingUp);
    open();
}

void WorkspaceWindowController::finishSetup()
{
    AccountDictation &dictation = m_sources.dictation();
    dictation.settings().setOnboardingComplete(true);
    // Cleared before open(), which would otherwise present setup again and leave hasOpenedKey
    // unwritten.
    showSettingUp(false);
    open();
    // Comes last because open() stops the dictation's session for settings. The controller is
    // asked for again, since the source returns whichever one is in use at each call.
    m_sources.dictation().startListening();
}

} // namespace vrell
