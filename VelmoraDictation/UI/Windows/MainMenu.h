#pragma once

#include <functional>

class QMenuBar;
class QWidget;

namespace vrell::MainMenu {

// The window's menu bar: "Velmora Vrell" (Check for Updates…, Quit Velmora
// Vrell) and "Edit" with the standard text commands, which act on the
// focused text field.
QMenuBar *make(QWidget *parent, std::function<void()> checkForUpdates, std::function<void()> quit);

} // namespace vrell::MainMenu
