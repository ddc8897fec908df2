#include "MainMenu.h"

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
    QObject::connect(action, &QAction::triggered, [slot] {
        if (QWidget *focused = QApplication::focusWidget())
            QMetaObject::invokeMethod(focused, slot);
    });
}

} // namespace

QMenuBar *make(QWidget *parent, std::function<void()> checkForUpdates, std::function<void()> quit)
{
    auto *bar = new QMenuBar(parent);

    QMenu *application = bar->addMenu(QStringLiteral("Velmora Vrell"));
    QObject::connect(application->addAction(QStringLiteral("Check for Updates…")), &QAction::triggered,
                     std::move(checkForUpdates));
    application->addSeparator();
    QAction *quitAction = application->addAction(QStringLiteral("Quit Velmora Vrell"));
    quitAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    QObject::connect(quitAction, &QAction::triggered, std::move(quit));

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
