#pragma once

#include "Clock.h"
#include "Platform/KeyEventPoster.h"

#include <QHash>
#include <QObject>
#include <chrono>
#include <optional>

namespace vrell {

class KdeActiveLayout;
class PortalShortcutSession;
class RemoteDesktopPortal;
class WaylandKeymap;

// Synthetic keys through the desktop's remote-desktop portal, by evdev code:
// the portal's keysym call drops every character the layout lacks, so text
// is typed on the keys of the compositor's own keymap in the layout it has
// active, with Shift for their second level (xkb's default layout where the
// compositor gives none).
//
// The desktop ends an active shortcut at any key released, ours too (even
// one nobody holds), and mostly tells its release no more after that; a
// modifier of ours let go of between a person's modifiers and the chord's
// key keeps the chord from forming at all. Someone pressing the chord again at once
// has pressed its modifiers before the desktop tells us of it: so the keys
// posted soon after a bound chord's release wait until it can no longer be
// coming down again, and are dropped if it does (dropUndelivered()).
class WaylandKeyEventPoster final : public KeyEventPoster {
public:
    // How long after a bound chord's release the keys posted wait. On KWin
    // 5.27 the chord pressed again 0.1 s after the last of its keys was let
    // go of was told 100 to 108 ms after the release, quiet and beside one
    // busy loop per core; a person's hands take longer.
    static constexpr std::chrono::milliseconds pressAgainWithin{250};

    // `shortcuts` tells the bound chords' presses and releases.
    WaylandKeyEventPoster(RemoteDesktopPortal &portal, const WaylandKeymap &keymap, const KdeActiveLayout &layout,
                          PortalShortcutSession &shortcuts);

    // The portal session has started (the desktop may still ask the user).
    bool canPost() const override;
    bool postKeystroke(quint16 macKeyCode, quint64 modifiers) override;
    // Characters the layout has no key for are left out and make it false.
    bool postText(const QString &text) override;
    bool canType(const QString &character) const override;
    // The compositor adds the modifiers of a held chord to every key posted.
    bool typesBesideHeldKeys() const override { return false; }
    bool dropUndelivered() override;
    void whenDelivered(QObject *context, std::function<void()> done) override;

private:
    struct LayoutKey {
        int evdevCode = 0;
        bool shifted = false;
    };
    const QHash<char32_t, LayoutKey> &layoutKeys() const;
    bool press(int evdevCode, bool pressed);
    // Lets go of every modifier key but those of `kept` (macOS flag bits).
    bool releaseHeldModifiers(quint64 kept);
    // `arrivedAt`: nanoseconds on the monotonic clock.
    void holdAfterRelease(quint64 arrivedAt);

    RemoteDesktopPortal &m_portal;
    PortalShortcutSession &m_shortcuts;
    const WaylandKeymap &m_keymap;
    const KdeActiveLayout &m_layout;
    // The keys of the keymap of `m_keysGeneration` in the layout `m_keysLayout`.
    mutable QHash<char32_t, LayoutKey> m_layoutKeys;
    mutable std::optional<quint64> m_keysGeneration;
    mutable quint32 m_keysLayout = 0;
    // Until when the keys wait, while they do.
    std::optional<Clock::MonotonicTime> m_holdUntil;
    // Ends the hold's work with the poster.
    QObject m_context;
};

} // namespace vrell
