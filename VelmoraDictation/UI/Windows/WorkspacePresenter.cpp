/*
 * Decides when the workspace window's content must be rebuilt, and assembles it. present() creates
 * the window once, while show() only updates an existing one; build() then replaces the whole
 * settings view instead of editing it. The view reaches the application through callbacks that
 * capture this presenter, which owns the window holding the view.
 */
#include "WorkspacePresenter.h"

#include "AgentIntegrations/AgentIntegrationsModel.h"
#include "Integrations/QuorinDeskInstaller.h"
#include "Platform/PlatformServices.h"
#include "Platform/UrlSchemeHandlers.h"
#include "UI/Windows/AgentIntegrationsPage.h"
#include "UI/Windows/MainMenu.h"
#include "UI/Windows/OnboardingView.h"
#include "UI/Windows/SignInView.h"
#include "UI/Windows/WorkspaceWindow.h"

#include <QDesktopServices>
#include <QNetworkInformation>

namespace vrell {

WorkspacePresenter::WorkspacePresenter(AuthStore &auth, SettingsDesktop &desktop, std::function<bool()> reduceMotion,
                                       QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_desktop(desktop)
    , m_reduceMotion(std::move(reduceMotion))
{
    // instance() stays null until a backend is loaded; isOnline in build() reads it later.
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadDefaultBackend();
    // Each visit gets a fresh model, owned by its page.
    m_sectionPages[SettingsSection::integrations] = [] {
        // The page takes the model by reference, so the model is made first and parented
        // afterwards.
        auto *model = new AgentIntegrationsModel();
        auto *page = new AgentIntegrationsPage(*model, false);
        model->setParent(page);
        return page;
    };
}

// Defined here because destroying the unique_ptr needs the complete WorkspaceWindow, which the
// header only declares.
WorkspacePresenter::~WorkspacePresenter() = default;

void WorkspacePresenter::setSectionPage(SettingsSection section, SettingsView::PageFactory page)
{
    m_sectionPages[section] = std::move(page);
}

void WorkspacePresenter::show(const Page &page)
{
    // Only entry and generation are compared: with setup at generation 3 showing, setup 3 is
    // skipped even if its account name differs, while overview 3 or setup 4 rebuilds.
    if (!m_window || (m_displayedEntry == page.entry && m_displayedGeneration == page.generation))
        return;
    build(page);
}

void WorkspacePresenter::present(const Page &page)
{
    if (m_window) {
        show(page);
    } else {
        m_window = std::make_unique<WorkspaceWindow>();
        m_window->setMinimizesOnClose(m_minimizesOnClose);
        // The callbacks read m_menuRows when called, so rows set after this point still reach the
        // menu; with none set the list is empty.
        m_window->setMenuBar(MainMenu::make(
            m_window.get(), [this] { return m_menuRows ? m_menuRows() : QList<StatusMenu::Row>(); },
            [this](StatusMenu::Action action) { emit menuActionChosen(action); }));
        build(page);
    }
    m_window->present();
}

void WorkspacePresenter::openMeetingNotes()
{
    // m_view is a QPointer, null before the first build and once the view is destroyed; the
    // request is then dropped.
    if (m_view)
        m_view->openMeetingNotes();
}

void WorkspacePresenter::openMeetingSetup()
{
    if (m_view)
        m_view->openMeetingSetup();
}

void WorkspacePresenter::build(const Page &page)
{
    m_displayedEntry = page.entry;
    m_displayedGeneration = page.generation;
    const bool reduceMotion = m_reduceMotion && m_reduceMotion();
    SettingsView::Arguments arguments;
    arguments.dictation = page.dictation;
    arguments.desktop = &m_desktop;
    arguments.reduceMotion = reduceMotion;
    arguments.pages = m_sectionPages;
    arguments.meetingSetup = m_meetingSetup;
    arguments.onCloseWindow = [this] { m_window->close(); };
    if (page.entry == Entry::signIn) {
        arguments.signIn = [this, reduceMotion] {
            auto *signIn = new SignInView(m_auth);
            signIn->setReduceMotion(reduceMotion);
            return signIn;
        };
    } else {
        arguments.hasMeetings = page.hasMeetings;
        arguments.accountName = page.accountName;
        arguments.accountEmail = page.accountEmail;
        arguments.accountID = page.accountID;
        arguments.isAccountAuthorized = page.isAccountAuthorized;
        arguments.onSignOut = [this] { emit signOutRequested(); };
        arguments.isSettingUp = page.entry == Entry::setup;
        arguments.onFinishSetup = [this] { emit finishSetupRequested(); };
        // Captures a copy of the page, since the caller's may be gone when the factory runs; the
        // dictation pointer in it is still borrowed.
        arguments.onboarding = [this, page] {
            OnboardingView::Arguments setup;
            setup.dictation = page.dictation;
            setup.desktop = &m_desktop;
            // Read again here, so a change since build() is picked up.
            setup.reduceMotion = m_reduceMotion && m_reduceMotion();
            setup.onMeetingNotesEnabledChange = page.onMeetingNotesEnabledChange;
            setup.onFinished = [this] { emit finishSetupRequested(); };
            setup.isOnline = [] {
                // Without a way to watch the network the model step does not block.
                const QNetworkInformation *network = QNetworkInformation::instance();
                return !network || network->reachability() != QNetworkInformation::Reachability::Disconnected;
            };
            setup.quorinDeskInstalled = [] {
                return QuorinDeskInstallation::isInstalled(*PlatformServices::makeUrlSchemeHandlers());
            };
            setup.openURL = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
            return new OnboardingView(std::move(setup));
        };
    }
    auto *view = new SettingsView(std::move(arguments));
    // Moved to the new view before setPage, which takes ownership and schedules the old page for
    // deletion.
    m_view = view;
    m_window->setPage(view);
}

} // namespace vrell
