#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace vrell {

class AudioInput;
class AudioProcessList;
class CalendarStore;
struct CompanionIdentity;
class Clock;
class Desktop;
class DesktopAppearance;
class KeyboardLayout;
class LoopbackListeners;
class MeetingMicrophoneBackend;
class Keychain;
class LoginItemRegistry;
class PeerIdentity;
class PrivacyProbe;
class SessionEvents;
class SoundOutput;
class SystemAudioOutput;
class SystemSettings;
class TrayPanel;
class UrlSchemeHandlers;
class Workspace;

// The operating system's services, each behind its interface. The rest of
// the application creates them here and never names an implementation.
namespace PlatformServices {

// Before the QGuiApplication exists: names the Qt platform the application's
// own windows run on where the session calls for one (XWayland on a Wayland
// desktop that has it). The desktop's services stay the session's own.
void chooseWindowPlatform();
// Needs a running QGuiApplication (the clipboard); `clock` must outlive it.
std::unique_ptr<Desktop> makeDesktop(const Clock &clock);
std::unique_ptr<Keychain> makeKeychain();
// `typingWithheld` tells whether the desktop withholds typing
// (Desktop::typingWithheld); never, when empty.
std::unique_ptr<PrivacyProbe> makePrivacyProbe(std::function<bool()> typingWithheld = {});
std::unique_ptr<SessionEvents> makeSessionEvents();
std::unique_ptr<AudioInput> makeAudioInput();
std::unique_ptr<AudioProcessList> makeAudioProcessList();
// The desktop's calendars and task lists; its calls belong to one worker thread.
std::unique_ptr<CalendarStore> makeCalendarStore();
// One run of the meeting microphone each.
std::unique_ptr<MeetingMicrophoneBackend> makeMeetingMicrophoneBackend();
std::unique_ptr<SystemAudioOutput> makeSystemAudioOutput();
std::unique_ptr<SoundOutput> makeSoundOutput();
std::unique_ptr<KeyboardLayout> makeKeyboardLayout();
std::unique_ptr<Workspace> makeWorkspace();
std::unique_ptr<TrayPanel> makeTrayPanel();
// The colour scheme the desktop asks of windows.
std::unique_ptr<DesktopAppearance> makeDesktopAppearance();
// Starts `executablePath` when the user logs in, once registered.
std::unique_ptr<LoginItemRegistry> makeLoginItemRegistry(const QString &executablePath);
// Checks socket peers against `companion`; an unconfigured one refuses all.
std::unique_ptr<PeerIdentity> makePeerIdentity(const CompanionIdentity &companion);
std::unique_ptr<LoopbackListeners> makeLoopbackListeners();
std::unique_ptr<UrlSchemeHandlers> makeUrlSchemeHandlers();
std::unique_ptr<SystemSettings> makeSystemSettings();

} // namespace PlatformServices
} // namespace vrell
