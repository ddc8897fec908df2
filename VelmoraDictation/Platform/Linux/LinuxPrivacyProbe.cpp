#include "LinuxPrivacyProbe.h"

#include "EdsCalendarStore.h"
#include "PulseSourceWatch.h"
#include "WaylandSession.h"
#include "WaylandTypingAccess.h"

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

LinuxPrivacyProbe::LinuxPrivacyProbe(std::function<bool()> typingWithheld)
    : m_typingWithheld(std::move(typingWithheld))
{
    // Asked at once, so the first check finds the answer on its way.
    if (WaylandSession::isActive()) {
        m_typingAccess = std::make_unique<WaylandTypingAccess>(QDBusConnection::sessionBus());
        QObject::connect(m_typingAccess.get(), &WaylandTypingAccess::changed, [changed = m_changed] {
            if (*changed)
                (*changed)();
        });
    }
}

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
    // On Wayland the keys are the desktop's to give: its shortcut and
    // remote-desktop portals, which ask the user themselves where they ask:
    // a refusal there is no access, nor is a session the desktop ended.
    if (m_typingAccess)
        return m_typingAccess->latest() && !(m_typingWithheld && m_typingWithheld());
    return xTestAvailable() && accessibilityBusAvailable();
}

bool LinuxPrivacyProbe::canReachCalendarStore()
{
    return EdsCalendarStore::serviceReachable();
}

void LinuxPrivacyProbe::watchChanges(std::function<void()> changed)
{
    m_sourceWatch.reset();
    *m_changed = changed;
    if (changed)
        m_sourceWatch = std::make_unique<PulseSourceWatch>(std::move(changed));
}

} // namespace vrell
