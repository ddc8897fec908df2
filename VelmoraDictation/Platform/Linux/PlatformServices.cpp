/*
 * Decides which Linux class stands behind each platform interface and hands it to the caller as a
 * new object the caller owns. Only the desktop is picked at run time, by whether a Wayland session
 * is active; the other factories each build one fixed class. The window platform is settled
 * separately through an environment variable, which Qt reads while the application object is being
 * constructed, so that choice has to be made before then.
 */
#include "Platform/PlatformServices.h"
#include "ProcNetLoopbackListeners.h"
#include "ProcPeerIdentity.h"

#include "DesktopSettingsApplications.h"
#include "EdsCalendarStore.h"
#include "GioUrlSchemeHandlers.h"
#include "LinuxDesktop.h"
#include "LinuxPrivacyProbe.h"
#include "LogindSessionEvents.h"
#include "PortalDesktopAppearance.h"
#include "PulseAudioInput.h"
#include "PulseAudioProcessList.h"
#include "PulseMeetingMicrophone.h"
#include "PulseSoundOutput.h"
#include "PulseSystemAudioOutput.h"
#include "SecretServiceKeychain.h"
#include "WaylandDesktop.h"
#include "WaylandSession.h"
#include "X11TrayPanel.h"
#include "X11Workspace.h"
#include "XdgAutostartRegistry.h"
#include "XkbKeyboardLayout.h"

namespace vrell::PlatformServices {

void chooseWindowPlatform()
{
    const QByteArray platform = WaylandSession::windowPlatform(QProcessEnvironment::systemEnvironment());
    // An empty answer leaves the environment as it is, so a value already set there, or Qt's own
    // default, stays in force.
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

std::unique_ptr<Desktop> makeDesktop(const Clock &clock)
{
    // Asked anew on each call. The clock goes to the X11 side alone: WaylandDesktop is built
    // without it.
    if (WaylandSession::isActive())
        return std::make_unique<WaylandDesktop>();
    return std::make_unique<LinuxDesktop>(clock);
}

std::unique_ptr<Keychain> makeKeychain()
{
    return std::make_unique<SecretServiceKeychain>();
}

std::unique_ptr<PrivacyProbe> makePrivacyProbe(std::function<bool()> typingWithheld)
{
    // The callback is moved into the probe, so this function keeps no copy of it.
    return std::make_unique<LinuxPrivacyProbe>(std::move(typingWithheld));
}

std::unique_ptr<SessionEvents> makeSessionEvents()
{
    return std::make_unique<LogindSessionEvents>();
}

std::unique_ptr<AudioInput> makeAudioInput()
{
    return std::make_unique<PulseAudioInput>();
}

std::unique_ptr<AudioProcessList> makeAudioProcessList()
{
    return std::make_unique<PulseAudioProcessList>();
}

std::unique_ptr<CalendarStore> makeCalendarStore()
{
    return std::make_unique<EdsCalendarStore>();
}

std::unique_ptr<MeetingMicrophoneBackend> makeMeetingMicrophoneBackend()
{
    return std::make_unique<PulseMeetingMicrophone>();
}

std::unique_ptr<SystemAudioOutput> makeSystemAudioOutput()
{
    return std::make_unique<PulseSystemAudioOutput>();
}

std::unique_ptr<SoundOutput> makeSoundOutput()
{
    return std::make_unique<PulseSoundOutput>();
}

std::unique_ptr<KeyboardLayout> makeKeyboardLayout()
{
    return std::make_unique<XkbKeyboardLayout>();
}

std::unique_ptr<Workspace> makeWorkspace()
{
    // Built without asking for the session type; among the factories, that check is made in
    // makeDesktop alone.
    return std::make_unique<X11Workspace>();
}

std::unique_ptr<LoginItemRegistry> makeLoginItemRegistry(const QString &executablePath)
{
    return std::make_unique<XdgAutostartRegistry>(executablePath);
}

std::unique_ptr<TrayPanel> makeTrayPanel()
{
    // As with the workspace, the same class is built whatever the session type.
    return std::make_unique<X11TrayPanel>();
}

std::unique_ptr<DesktopAppearance> makeDesktopAppearance()
{
    return std::make_unique<PortalDesktopAppearance>();
}

std::unique_ptr<PeerIdentity> makePeerIdentity(const CompanionIdentity &companion)
{
    return std::make_unique<ProcPeerIdentity>(companion);
}

std::unique_ptr<LoopbackListeners> makeLoopbackListeners()
{
    return std::make_unique<ProcNetLoopbackListeners>();
}

std::unique_ptr<UrlSchemeHandlers> makeUrlSchemeHandlers()
{
    return std::make_unique<GioUrlSchemeHandlers>();
}

std::unique_ptr<SystemSettings> makeSystemSettings()
{
    return std::make_unique<DesktopSettingsApplications>();
}

} // namespace vrell::PlatformServices
