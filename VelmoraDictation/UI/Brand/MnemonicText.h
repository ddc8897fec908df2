#pragma once

#include <QString>

namespace vrell::MnemonicText {

// `text` for a button or a menu item, shown as written: those read "&" as
// the mark of a shortcut letter, and the application's texts use none.
QString literal(const QString &text);

} // namespace vrell::MnemonicText
