/*
 * Wires the desktop's parts together; the clipboard comes from QGuiApplication, so the application
 * object must exist first.
 */
#include "LinuxDesktop.h"

#include <QClipboard>
#include <QGuiApplication>

namespace vrell {

LinuxDesktop::LinuxDesktop(const Clock &clock)
    : m_pasteboard(*QGuiApplication::clipboard())
    , m_keyEvents(m_ledger, clock)
    , m_poster(m_ledger, clock)
    , m_inputWatch(m_ledger, clock, m_workspace)
{
}

} // namespace vrell
