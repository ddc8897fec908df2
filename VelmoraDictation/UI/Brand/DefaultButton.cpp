#include "DefaultButton.h"

#include <QApplication>
#include <QPushButton>
#include <QShortcut>

namespace vrell {

void makeDefaultButton(QWidget &scope, QPushButton &button)
{
    // Only a dialog's own buttons hear Return by being default; anywhere
    // else the keys are the scope's shortcuts.
    button.setDefault(true);
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *shortcut = new QShortcut(QKeySequence(key), &scope);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &button, [&button] {
            // The button the user moved to is the one Return means.
            if (auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
                focused && focused != &button) {
                if (focused->isEnabled())
                    focused->click();
                return;
            }
            if (button.isEnabled() && button.isVisible())
                button.click();
        });
    }
}

} // namespace vrell
