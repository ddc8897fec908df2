#pragma once

#include "UI/Windows/StatusMenu.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vrell {

class AuthStore;
class WorkspaceWindow;

// Keeps the workspace window, made when it is first presented, on the page
// for where the application stands (sign-in, first-run setup or the
// account's overview) and reports what its pages and menu bar ask for.
class WorkspacePresenter final : public QObject {
    Q_OBJECT

public:
    enum class Entry { signIn, setup, overview };

    struct Page {
        Entry entry = Entry::signIn;
        // Which dictation set the page is for: a new one rebuilds the page.
        quint64 generation = 0;
        // The signed-in account, for setup and the overview.
        QString accountName;
        QString accountEmail;
    };

    // `auth` drives the sign-in page and must outlive the presenter.
    // `reduceMotion` tells whether the desktop asks for it; never, when empty.
    explicit WorkspacePresenter(AuthStore &auth, std::function<bool()> reduceMotion = {}, QObject *parent = nullptr);
    ~WorkspacePresenter() override;

    // The rows of the window's application menu, read each time it opens.
    void setMenuRows(std::function<QList<StatusMenu::Row>()> rows) { m_menuRows = std::move(rows); }

    // Whether closing the window minimises it instead of hiding it
    // (WorkspaceWindow::setMinimizesOnClose); set before it is first presented.
    void setMinimizesOnClose(bool minimizes) { m_minimizesOnClose = minimizes; }

    // Puts `page` in the window, when there is one and it shows another page.
    void show(const Page &page);
    // Makes the window when there is none, shows `page` in it and brings it
    // to the front.
    void present(const Page &page);

    // Null until first presented.
    WorkspaceWindow *window() const { return m_window.get(); }
    std::optional<Entry> displayedEntry() const { return m_displayedEntry; }

signals:
    void finishSetupRequested();
    void signOutRequested();
    void menuActionChosen(StatusMenu::Action action);

private:
    void build(const Page &page);

    AuthStore &m_auth;
    std::function<bool()> m_reduceMotion;
    std::function<QList<StatusMenu::Row>()> m_menuRows;
    std::unique_ptr<WorkspaceWindow> m_window;
    std::optional<Entry> m_displayedEntry;
    quint64 m_displayedGeneration = 0;
    bool m_minimizesOnClose = false;
};

} // namespace vrell
