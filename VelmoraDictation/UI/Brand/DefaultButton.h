#pragma once

class QPushButton;
class QWidget;

namespace vrell {

// Makes `button` the default action of `scope`, as a dialog's default
// button is: Return and Enter press it, while enabled, wherever focus is in
// `scope` (a multi-line field keeps them for its new lines) but on another
// push button the user moved to (by Tab, Backtab, an arrow, a shortcut or a
// click), which they press instead, as a desktop's dialogs do. Focus that Qt
// gave on its own (a window's first focus, the next control taking it from
// one that hid or was disabled) or that the program moved is no such choice:
// there the keys still press `button`.
void makeDefaultButton(QWidget &scope, QPushButton &button);

} // namespace vrell
