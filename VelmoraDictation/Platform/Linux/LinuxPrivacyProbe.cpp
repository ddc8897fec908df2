#include "LinuxPrivacyProbe.h"

#include "EdsCalendarStore.h"
#include "GlobalShortcutsPortal.h"
#include "PortalRequest.h"
#include "PulseSourceWatch.h"
#include "RemoteDesktopPortal.h"
#include "WaylandSession.h"

#include <QDBusConnection>
#include <QDBusReply>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

namespace vrell {
namespace {

bool accessibilityBusAvailable()
{
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    return address.isValid() && !address.value().isEmpty();
}

} // namespace

LinuxPrivacyProbe::LinuxPrivacyProbe() = default;

LinuxPrivacyProbe::~LinuxPrivacyProbe() = default;

PrivacyProbe::AudioSourceAccess LinuxPrivacyProbe::audioSourceAccess()
{
    const auto sources = m_audio.sources();
    if (!sources)
        return AudioSourceAccess::NoSoundServer;
    // A server may still name a default that has gone: it must be listed too.
    const auto name = m_audio.defaultSourceName();
    const bool listed = name
        && std::ranges::any_of(*sources, [&](const AudioSourceInfo &source) { return source.name == *name; });
    return listed ? AudioSourceAccess::Available : AudioSourceAccess::Missing;
}

bool LinuxPrivacyProbe::xTestAvailable()
{
    const std::lock_guard lock(m_displayLock);
    if (!m_display)
        m_display = X11Connection::openDefault();
    if (!m_display)
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XTestQueryExtension(m_display.display(), &eventBase, &errorBase, &major, &minor);
}

bool LinuxPrivacyProbe::canDriveAccessibility()
{
    if (WaylandSession::isActive())
        return typingPortalsAvailable() && accessibilityBusAvailable();
    return xTestAvailable() && accessibilityBusAvailable();
}

bool LinuxPrivacyProbe::typingPortalsAvailable()
{
    // On Wayland the keys are the desktop's to give: its shortcut and
    // remote-desktop portals, which ask the user themselves where they ask.
    // Asked once: a session does not gain or lose them, and where they are
    // missing each question may wait for the bus to give up starting them.
    const std::lock_guard lock(m_portalsLock);
    if (!m_typingPortals) {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        m_typingPortals = PortalRequest::version(bus, QString::fromLatin1(GlobalShortcutsPortal::interface)) >= 1
            && PortalRequest::version(bus, QString::fromLatin1(RemoteDesktopPortal::interface)) >= 1;
    }
    return *m_typingPortals;
}

bool LinuxPrivacyProbe::canReachCalendarStore()
{
    return EdsCalendarStore::serviceReachable();
}

void LinuxPrivacyProbe::watchChanges(std::function<void()> changed)
{
    m_sourceWatch.reset();
    if (changed)
        m_sourceWatch = std::make_unique<PulseSourceWatch>(std::move(changed));
}

} // namespace vrell
