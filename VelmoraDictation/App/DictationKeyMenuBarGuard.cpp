#include "DictationKeyMenuBarGuard.h"

#include "Platform/NativeKeyCodes.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace vrell {

DictationKeyMenuBarGuard::DictationKeyMenuBarGuard(std::function<std::optional<Hotkey>()> listenedKey, QObject *parent)
    : QObject(parent)
    , m_listenedKey(std::move(listenedKey))
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

bool DictationKeyMenuBarGuard::eventFilter(QObject *watched, QEvent *event)
{
    // A menu bar arms itself on the shortcut check of a lone Alt press and
    // takes the focus on its release; without the check it never arms. The
    // press itself is still delivered.
    if (event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    const std::optional<Hotkey> key = m_listenedKey();
    if (!key || !key->isModifierKey)
        return false;
    const auto pressed = NativeKeyCodes::macKeyCode(static_cast<QKeyEvent *>(event)->nativeScanCode());
    return pressed == key->keyCode;
}

} // namespace vrell
