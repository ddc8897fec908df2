#include "WaylandDesktop.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QGuiApplication>

namespace vrell {

WaylandDesktop::WaylandDesktop(const Clock &clock)
    : m_clipboard(*QGuiApplication::clipboard())
    , m_shortcuts(QDBusConnection::sessionBus())
    , m_remoteDesktop(QDBusConnection::sessionBus())
    , m_keyEvents(m_shortcuts, clock)
{
    // Typing needs the started session by the first paste; without the
    // shortcuts nothing would ever be typed, so nothing is asked then.
    if (m_keyEvents.canListen() && m_remoteDesktop.isAvailable())
        m_remoteDesktop.start();
}

Pasteboard &WaylandDesktop::pasteboard()
{
    if (m_dataControl.isAvailable())
        return m_dataControl;
    return m_clipboard;
}

} // namespace vrell
