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
// key keeps the chord from forming at all. Someone pressing the chord again
// has pressed its modifiers before the desktop tells us of it. Keys posted
// right after a bound chord's release reach the desktop within milliseconds,
// before hands can be back on the chord, and go at once; keys posted later
// (a slow engine, a busy machine) wait until the chord can no longer be
// coming down again unseen, and later still for what the desktop has said
// by the moment they were posted. Keys never go while the desktop says a
// bound chord is down: they wait for its release, and its press drops them
// (dropUndelivered()).
class WaylandKeyEventPoster final : public KeyEventPoster {
public:
    // Keys posted within this of a bound chord's release go at once. On KWin
    // 5.27 a paste's keys then reach the desktop within 10 ms on a quiet
    // machine; the chord pressed again 0.1 s after its release, sooner than
    // people do, is down no sooner than that.
    static constexpr std::chrono::milliseconds goAtOnceWithin{75};
    // Until when after the release keys posted later than that wait. On KWin
    // 5.27 the chord pressed again 0.1 s after the last of its keys was let
    // go of arrived 100 to 116 ms after the release, quiet and beside one
    // busy loop per core; the keys held go as the wait ends and, on that
    // busy machine, take some 50 ms to reach the desktop: hands back on the
    // chord 0.3 s after the release must find them there. Told as soon as the
    // words were ready, keys 86 ms after a release met the chord pressed
    // again 0.1 s after it, whose news came 2 ms before they went.
    static constexpr std::chrono::milliseconds pressAgainWithin{200};
    // How long after a bound chord's release the user may still hold one of
    // its modifiers on (a chord let go of one key at a time, a Ctrl kept down
    // for the next shortcut). Typed keys need every modifier let go of, and
    // the desktop tells no one whether the user still holds one, so one
    // pressed again could stay down for good; a paste keeps the user's Ctrl.
    // Meanwhile text is pasted rather than typed.
    static constexpr std::chrono::milliseconds modifiersMayBeHeldWithin{1500};

    // `shortcuts` tells the bound chords' presses and releases.
    WaylandKeyEventPoster(RemoteDesktopPortal &portal, const WaylandKeymap &keymap, const KdeActiveLayout &layout,
                          PortalShortcutSession &shortcuts);

    // The portal session has started (the desktop may still ask the user).
    bool canPost() const override;
    bool postKeystroke(quint16 macKeyCode, quint64 modifiers) override;
    // The modifiers go down once for all of them: fewer keys on their way.
    bool postRepeatedKeystroke(quint16 macKeyCode, quint64 modifiers, qsizetype count) override;
    // Characters the layout has no key for are left out and make it false.
    bool postText(const QString &text) override;
    // Not while a bound chord is down or its modifiers may still be held.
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
    // Holds the keys posted now while the desktop says a bound chord is
    // down, or may have said so unseen yet.
    void holdWhileTheChordMayBeDown();
    void endHold();

    RemoteDesktopPortal &m_portal;
    PortalShortcutSession &m_shortcuts;
    const WaylandKeymap &m_keymap;
    const KdeActiveLayout &m_layout;
    // The keys of the keymap of `m_keysGeneration` in the layout `m_keysLayout`.
    mutable QHash<char32_t, LayoutKey> m_layoutKeys;
    mutable std::optional<quint64> m_keysGeneration;
    mutable quint32 m_keysLayout = 0;
    // A bound chord is down by the desktop's word: the keys wait for its release.
    bool m_chordDown = false;
    // When the last release of a bound chord arrived.
    std::optional<Clock::MonotonicTime> m_releasedAt;
    // The keys wait for the news told by this moment, while they do.
    std::optional<Clock::MonotonicTime> m_heldForNewsBy;
    // Ends the hold's work with the poster.
    QObject m_context;
};

} // namespace vrell
