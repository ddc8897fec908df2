#pragma once

#include "FakeAudioInput.h"
#include "FakeDesktop.h"
#include "FakeDictationServices.h"
#include "FakeIndicatorPlatform.h"
#include "FakeKeyEvents.h"
#include "Platform/Desktop.h"

namespace vrell::testing {

// The desktop's services an account's meeting notes use beside the sound
// server (keyboard, focus, clipboard, idle time, display preferences), as
// doubles, for the shell's factory of account sets.
class FakeShellDesktop final : public Desktop {
public:
    AudioInput &audioInput() override { return m_audioInput; }
    Pasteboard &pasteboard() override { return pasteboardDouble; }
    KeyEventSource &keyEvents() override { return m_keyEvents; }
    KeyEventPoster &keyPoster() override { return m_keyPoster; }
    Workspace &workspace() override { return m_workspace; }
    Accessibility &accessibility() override { return m_accessibility; }
    InputWatch &inputWatch() override { return m_inputWatch; }
    KeyboardLayout &keyboardLayout() override { return m_keyboardLayout; }
    InputIdleTime &inputIdleTime() override { return m_idleTime; }
    DisplayAccessibility &displayAccessibility() override { return m_display; }

    FakePasteboard pasteboardDouble;

private:
    FakeAudioInput m_audioInput;
    FakeKeyEventSource m_keyEvents;
    FakeKeyEventPoster m_keyPoster;
    FakeWorkspace m_workspace;
    FakeAccessibility m_accessibility;
    FakeInputWatch m_inputWatch;
    FakeKeyboardLayout m_keyboardLayout;
    FakeInputIdleTime m_idleTime;
    FakeDisplayAccessibility m_display;
};

} // namespace vrell::testing
