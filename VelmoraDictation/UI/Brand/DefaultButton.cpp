#include "DefaultButton.h"

#include "ChosenFocus.h"

#include <QApplication>
#include <QPushButton>
#include <QShortcut>

namespace vrell {

void makeDefaultButton(QWidget &scope, QPushButton &button)
{
    // Only a dialog's own buttons hear Return by being default; anywhere
    // else the keys are the scope's shortcuts.
    button.setDefault(true);
    auto *focus = new ChosenFocus(&scope);
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *shortcut = new QShortcut(QKeySequence(key), &scope);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &button, [&button, focus] {
            const bool defaultActs = button.isEnabled() && button.isVisible();
            // The button the user moved to is the one Return means; while
            // the default cannot act, so is the one that has the focus,
            // however it came there (the only control of a sheet takes no
            // Tab), but where Qt just handed it on.
            if (auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget()); focused && focused != &button
                && (focus->chosen(*focused) || (!defaultActs && !focus->handedOn(*focused)))) {
                if (focused->isEnabled())
                    focused->click();
                return;
            }
            if (defaultActs)
                button.click();
        });
    }
}

} // namespace vrell
