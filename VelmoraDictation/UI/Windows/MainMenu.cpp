/*
 * Builds the window's menu bar. One closure empties and refills the application menu, once while
 * the bar is built and again whenever that menu is about to show. The Edit menu is fixed and finds
 * its target only when a command is triggered.
 */
#include "MainMenu.h"

#include "MenuRows.h"

#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace vrell::MainMenu {

namespace {

// Sends a standard edit command to the focused widget, the way a text
// field's own shortcut would; widgets without it ignore it.
void addEditCommand(QMenu &menu, const QString &title, QKeySequence::StandardKey key, const char *slot)
{
    QAction *action = menu.addAction(title);
    action->setShortcut(key);
    // The slot is looked up by name on the widget focused at that moment, so the menu needs no
    // link to a field. Only the pointer is captured: `slot` must outlive the action, as string
    // literals do.
    QObject::connect(action, &QAction::triggered, [slot] {
        if (QWidget *focused = QApplication::focusWidget())
            QMetaObject::invokeMethod(focused, slot);
    });
}

} // namespace

QMenuBar *make(QWidget *parent, std::function<QList<StatusMenu::Row>()> rows,
               std::function<void(StatusMenu::Action)> chosen)
{
    auto *bar = new QMenuBar(parent);

    QMenu *application = bar->addMenu(QStringLiteral("Velmora Vrell"));
    const auto refresh = [application, rows = std::move(rows), chosen = std::move(chosen)] {
        MenuRows::fill(*application, rows(), chosen);
    };
    // Filled now as well, because a row's shortcut exists only once its action does.
    refresh();
    QObject::connect(application, &QMenu::aboutToShow, application, refresh);

    QMenu *edit = bar->addMenu(QStringLiteral("Edit"));
    addEditCommand(*edit, QStringLiteral("Undo"), QKeySequence::Undo, "undo");
    addEditCommand(*edit, QStringLiteral("Redo"), QKeySequence::Redo, "redo");
    edit->addSeparator();
    addEditCommand(*edit, QStringLiteral("Cut"), QKeySequence::Cut, "cut");
    addEditCommand(*edit, QStringLiteral("Copy"), QKeySequence::Copy, "copy");
    addEditCommand(*edit, QStringLiteral("Paste"), QKeySequence::Paste, "paste");
    edit->addSeparator();
    addEditCommand(*edit, QStringLiteral("Select All"), QKeySequence::SelectAll, "selectAll");
    return bar;
}

} // namespace vrell::MainMenu
