#pragma once

namespace vrell {

class Accessibility;
class AudioInput;
class DisplayAccessibility;
class InputIdleTime;
class InputWatch;
class KeyEventPoster;
class KeyEventSource;
class KeyboardLayout;
class Pasteboard;
class Workspace;

// The desktop's input, focus, sound and display services, opened once per
// process and shared by every account's controllers. Main thread only.
class Desktop {
public:
    virtual ~Desktop() = default;

    virtual AudioInput &audioInput() = 0;
    virtual Pasteboard &pasteboard() = 0;
    virtual KeyEventSource &keyEvents() = 0;
    virtual KeyEventPoster &keyPoster() = 0;
    virtual Workspace &workspace() = 0;
    virtual Accessibility &accessibility() = 0;
    virtual InputWatch &inputWatch() = 0;
    virtual KeyboardLayout &keyboardLayout() = 0;
    virtual InputIdleTime &inputIdleTime() = 0;
    virtual DisplayAccessibility &displayAccessibility() = 0;
    // Where the desktop itself grants typing into other applications (a
    // Wayland desktop's portals), asking for it shows the desktop's dialog.
    virtual bool asksTypingConsent() const { return false; }
    virtual void requestTypingAccess() { }
    // The desktop withholds typing: the user refused its consent (cancelled
    // its dialog), or the session that typed ended with the desktop's
    // service. Asking again may still grant it.
    virtual bool typingWithheld() const { return false; }
};

} // namespace vrell
