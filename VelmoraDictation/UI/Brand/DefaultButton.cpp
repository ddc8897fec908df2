#include "DefaultButton.h"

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
            if (button.isEnabled() && button.isVisible())
                button.click();
        });
    }
}

} // namespace vrell
