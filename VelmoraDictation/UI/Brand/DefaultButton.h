#pragma once

class QPushButton;
class QWidget;

namespace vrell {

// Makes `button` the default action of `scope`, as a dialog's default
// button is: Return and Enter press it, while enabled, wherever focus is in
// `scope` (a multi-line field keeps them for its new lines) but on another
// push button, which they press instead, as a desktop's dialogs do.
void makeDefaultButton(QWidget &scope, QPushButton &button);

} // namespace vrell
