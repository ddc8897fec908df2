/*
 * Gathers the X11, PulseAudio and AT-SPI parts into one object that owns them all by value and
 * hands them out through the platform-neutral interfaces.
 */
#pragma once

#include "AtspiAccessibility.h"
#include "ClipboardPasteboard.h"
#include "LinuxDisplayAccessibility.h"
#include "Platform/Desktop.h"
#include "Platform/SyntheticEventLedger.h"
#include "PulseAudioInput.h"
#include "X11InputIdleTime.h"
#include "X11InputWatch.h"
#include "X11KeyEventPoster.h"
#include "X11KeyEventSource.h"
#include "X11Workspace.h"
#include "XkbKeyboardLayout.h"

namespace vrell {

class Clock;

// An X11 session with PulseAudio sound: the key listener, the key poster and
// the input watch share one ledger, so each knows the events we posted.
class LinuxDesktop final : public Desktop {
public:
    explicit LinuxDesktop(const Clock &clock);

    // The references handed out here and below point into this object, so they must not be used
    // after it is gone.
    AudioInput &audioInput() override { return m_audio; }
    Pasteboard &pasteboard() override { return m_pasteboard; }
    KeyEventSource &keyEvents() override { return m_keyEvents; }
    KeyEventPoster &keyPoster() override { return m_poster; }
    Workspace &workspace() override { return m_workspace; }
    Accessibility &accessibility() override { return m_accessibility; }
    InputWatch &inputWatch() override { return m_inputWatch; }
    KeyboardLayout &keyboardLayout() override { return m_keyboardLayout; }
    InputIdleTime &inputIdleTime() override { return m_idleTime; }
    DisplayAccessibility &displayAccessibility() override { return m_display; }

private:
    // Members are built in this order and destroyed in reverse. The ledger stands before the
    // listener, the poster and the input watch, which are given it as they are built, and so it
    // also outlives them.
    SyntheticEventLedger m_ledger;
    PulseAudioInput m_audio;
    ClipboardPasteboard m_pasteboard;
    X11KeyEventSource m_keyEvents;
    X11KeyEventPoster m_poster;
    // Must stay above the input watch, whose constructor is given it.
    X11Workspace m_workspace;
    AtspiAccessibility m_accessibility;
    X11InputWatch m_inputWatch;
    XkbKeyboardLayout m_keyboardLayout;
    X11InputIdleTime m_idleTime;
    LinuxDisplayAccessibility m_display;
};

} // namespace vrell
