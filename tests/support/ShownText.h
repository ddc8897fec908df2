#pragma once

#include <QAccessible>
#include <QPushButton>
#include <QString>

namespace vrell::testing {

// What a button or menu item titled `title` shows and tells a screen reader:
// Qt's own reading of its shortcut marks.
inline QString shownText(const QString &title)
{
    QPushButton probe(title);
    return QAccessible::queryAccessibleInterface(&probe)->text(QAccessible::Name);
}

} // namespace vrell::testing
