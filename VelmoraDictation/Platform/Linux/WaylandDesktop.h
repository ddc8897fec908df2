#pragma once

#include "AtspiAccessibility.h"
#include "ClipboardPasteboard.h"
#include "DataControlPasteboard.h"
#include "GlobalShortcutsPortal.h"
#include "KdeActiveLayout.h"
#include "LinuxDisplayAccessibility.h"
#include "Platform/Desktop.h"
#include "PortalClipboardPasteboard.h"
#include "PulseAudioInput.h"
#include "RemoteDesktopPortal.h"
#include "SecretServiceKeychain.h"
#include "UserChordSession.h"
#include "WaylandInputWatch.h"
#include "WaylandKeyEventPoster.h"
#include "WaylandKeyEventSource.h"
#include "WaylandKeymap.h"
#include "WaylandWorkspace.h"
#include "X11InputIdleTime.h"
#include "XkbKeyboardLayout.h"

namespace vrell {

// A Wayland session: keys through the desktop's global-shortcuts and
// remote-desktop portals, the clipboard through the compositor's
// data-control protocol, else the desktop's clipboard portal, else Qt's
// (which takes text only while one of our windows has focus), focus through
// the compositor's own news where it gives it, the accessibility bus and
// XWayland.
class WaylandDesktop final : public Desktop {
public:
    WaylandDesktop();

    AudioInput &audioInput() override { return m_audio; }
    Pasteboard &pasteboard() override;
    KeyEventSource &keyEvents() override { return m_keyEvents; }
    KeyEventPoster &keyPoster() override { return m_poster; }
    Workspace &workspace() override { return m_workspace; }
    Accessibility &accessibility() override { return m_accessibility; }
    InputWatch &inputWatch() override { return m_inputWatch; }
    KeyboardLayout &keyboardLayout() override { return m_keyboardLayout; }
    InputIdleTime &inputIdleTime() override { return m_idleTime; }
    DisplayAccessibility &displayAccessibility() override { return m_display; }
    bool asksTypingConsent() const override { return true; }
    void requestTypingAccess() override { m_remoteDesktop.start(); }
    bool typingWithheld() const override
    {
        const RemoteDesktopPortal::State state = m_remoteDesktop.state();
        return state == RemoteDesktopPortal::State::Refused || state == RemoteDesktopPortal::State::Lost;
    }

private:
    PulseAudioInput m_audio;
    ClipboardPasteboard m_clipboard;
    GlobalShortcutsPortal m_shortcuts;
    GlobalShortcutsPortal m_cancelKey;
    // Holds the desktop's consent to typing between starts.
    SecretServiceKeychain m_grants;
    RemoteDesktopPortal m_remoteDesktop;
    PortalClipboardPasteboard m_portalClipboard{m_remoteDesktop};
    // Decided with the portals at start: the pasteboard is handed out early.
    bool m_usePortalClipboard = false;
    // The dictation keys as the user's hands give them, beside our own keys.
    UserChordSession m_userChord{m_shortcuts, [this] { return m_remoteDesktop.releaseLastOnItsWay(); }};
    WaylandKeyEventSource m_keyEvents;
    WaylandKeymap m_keymap;
    KdeActiveLayout m_activeLayout{QDBusConnection::sessionBus()};
    WaylandKeyEventPoster m_poster{m_remoteDesktop, m_keymap, m_activeLayout, m_userChord};
    AtspiAccessibility m_accessibility;
    WaylandWorkspace m_workspace{m_accessibility};
    WaylandInputWatch m_inputWatch{m_accessibility, QDBusConnection::sessionBus()};
    // After the switches it follows, so that it goes first.
    DataControlPasteboard m_dataControl;
    XkbKeyboardLayout m_keyboardLayout{m_keymap};
    X11InputIdleTime m_idleTime;
    LinuxDisplayAccessibility m_display;
};

} // namespace vrell
