#pragma once

#include "UI/Windows/StatusMenu.h"

#include <functional>

class QMenu;

namespace vrell::MenuRows {

// Replaces the items of `menu` with `rows`; choosing an enabled row calls
// `chosen` with its action. The tray's menu and the window's application
// menu are both built this way, so every action reaches both.
void fill(QMenu &menu, const QList<StatusMenu::Row> &rows, const std::function<void(StatusMenu::Action)> &chosen);

} // namespace vrell::MenuRows
