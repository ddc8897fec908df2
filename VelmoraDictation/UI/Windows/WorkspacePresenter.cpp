#include "WorkspacePresenter.h"

#include "UI/Windows/MainMenu.h"
#include "UI/Windows/SignInView.h"
#include "UI/Windows/WorkspaceWindow.h"

namespace vrell {

WorkspacePresenter::WorkspacePresenter(AuthStore &auth, std::function<bool()> reduceMotion, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_reduceMotion(std::move(reduceMotion))
{
}

WorkspacePresenter::~WorkspacePresenter() = default;

void WorkspacePresenter::show(const Page &page)
{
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
        m_window->setMenuBar(MainMenu::make(
            m_window.get(), [this] { return m_menuRows ? m_menuRows() : QList<StatusMenu::Row>(); },
            [this](StatusMenu::Action action) { emit menuActionChosen(action); }));
        build(page);
    }
    m_window->present();
}

void WorkspacePresenter::build(const Page &page)
{
    m_displayedEntry = page.entry;
    m_displayedGeneration = page.generation;
    if (page.entry == Entry::signIn) {
        auto *signIn = new SignInView(m_auth);
        signIn->setReduceMotion(m_reduceMotion && m_reduceMotion());
        m_window->setPage(signIn);
        return;
    }
    auto *placeholder = new WorkspacePlaceholderPage(page.accountName, page.accountEmail, page.entry == Entry::setup);
    connect(placeholder, &WorkspacePlaceholderPage::finishSetupRequested, this,
            &WorkspacePresenter::finishSetupRequested);
    connect(placeholder, &WorkspacePlaceholderPage::signOutRequested, this, &WorkspacePresenter::signOutRequested);
    m_window->setPage(placeholder);
}

} // namespace vrell
