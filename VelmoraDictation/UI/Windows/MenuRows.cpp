/*
 * Rebuilds a menu from status menu rows, carrying over each row's title, enabled state, shortcut
 * and action.
 */
#include "MenuRows.h"
#include "UI/Brand/MnemonicText.h"

#include <QKeySequence>
#include <QMenu>

namespace vrell::MenuRows {

void fill(QMenu &menu, const QList<StatusMenu::Row> &rows, const std::function<void(StatusMenu::Action)> &chosen)
{
    menu.clear();
    for (const StatusMenu::Row &row : rows) {
        if (row.kind == StatusMenu::Row::Kind::separator) {
            menu.addSeparator();
            continue;
        }
        QAction *action = menu.addAction(MnemonicText::literal(row.title));
        action->setEnabled(row.enabled);
        if (!row.shortcut.isEmpty())
            action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + row.shortcut));
        // The callback is copied into each connection, since the reference need not outlive this
        // call. A row whose action is `none` stays unconnected, so picking it does nothing.
        if (row.action != StatusMenu::Action::none)
            QObject::connect(action, &QAction::triggered, &menu, [chosen, action = row.action] { chosen(action); });
    }
}

} // namespace vrell::MenuRows
