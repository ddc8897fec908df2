#pragma once

#include "UI/Windows/StatusMenu.h"

#include <functional>

class QMenuBar;
class QWidget;

namespace vrell::MainMenu {

// The window's menu bar: "Velmora Vrell" and "Edit" with the standard text
// commands, which act on the focused text field. The application menu holds
// the status menu's rows (Check for Updates… and Quit Velmora Vrell among
// them), taken from `rows` when the bar is made and each time the menu
// opens, so that a desktop without a tray still reaches every action;
// `chosen` carries out the row picked.
QMenuBar *make(QWidget *parent, std::function<QList<StatusMenu::Row>()> rows,
               std::function<void(StatusMenu::Action)> chosen);

} // namespace vrell::MainMenu
