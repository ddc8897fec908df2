#pragma once

#include "Platform/PrivacyProbe.h"
#include "PulseAudioInput.h"
#include "X11Connection.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vrell {

class PulseSourceWatch;
class WaylandTypingAccess;

// PulseAudio (or PipeWire through pipewire-pulse), XTest (on Wayland the
// desktop's shortcut and remote-desktop portals), the AT-SPI bus and the
// calendar service's registry.
// One X connection serves every check. On Wayland the portals are asked
// without waiting, each check giving the answer of the one before.
class LinuxPrivacyProbe final : public PrivacyProbe {
public:
    // `typingWithheld` tells whether the desktop withholds typing (its
    // consent refused, or its session gone); never, when empty.
    explicit LinuxPrivacyProbe(std::function<bool()> typingWithheld = {});
    ~LinuxPrivacyProbe() override;

    AudioSourceAccess audioSourceAccess() override;
    bool canDriveAccessibility() override;
    bool canReachCalendarStore() override;
    void watchChanges(std::function<void()> changed) override;

private:
    bool xTestAvailable();

    PulseAudioInput m_audio;
    std::mutex m_displayLock;
    // Opened on first use: the session may gain its display after start-up.
    X11Connection m_display;
    std::unique_ptr<PulseSourceWatch> m_sourceWatch;
    // Made only in a Wayland session.
    std::unique_ptr<WaylandTypingAccess> m_typingAccess;
    std::function<bool()> m_typingWithheld;
    std::shared_ptr<std::function<void()>> m_changed = std::make_shared<std::function<void()>>();
};

} // namespace vrell
