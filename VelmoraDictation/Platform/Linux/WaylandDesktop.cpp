#include "WaylandDesktop.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QGuiApplication>

namespace vrell {

WaylandDesktop::WaylandDesktop()
    : m_clipboard(*QGuiApplication::clipboard())
    , m_shortcuts(QDBusConnection::sessionBus(), QString::fromLatin1(GlobalShortcutsPortal::dictationKeysToken))
    , m_cancelKey(QDBusConnection::sessionBus(), QString::fromLatin1(GlobalShortcutsPortal::cancelKeyToken))
    , m_remoteDesktop(QDBusConnection::sessionBus(), &m_grants)
    , m_keyEvents(m_userChord, m_cancelKey)
{
    // Keys still unsent as the compositor makes another window active would
    // reach that window.
    m_remoteDesktop.followWindowActivations(m_inputWatch.activations());
    // So would a paste that window asks for.
    m_dataControl.followWindowActivations(m_inputWatch.activations());
    // Typing needs the started session by the first paste; without the
    // shortcuts nothing would ever be typed, so nothing is asked then.
    if (m_keyEvents.canListen() && m_remoteDesktop.isAvailable())
        m_remoteDesktop.start();
    m_usePortalClipboard = !m_dataControl.isAvailable() && m_remoteDesktop.offersClipboard();
}

Pasteboard &WaylandDesktop::pasteboard()
{
    if (m_dataControl.isAvailable())
        return m_dataControl;
    if (m_usePortalClipboard)
        return m_portalClipboard;
    return m_clipboard;
}

} // namespace vrell
