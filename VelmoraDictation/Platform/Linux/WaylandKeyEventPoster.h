#pragma once

#include "Platform/KeyEventPoster.h"

#include <QHash>
#include <optional>

namespace vrell {

class KdeActiveLayout;
class RemoteDesktopPortal;
class WaylandKeymap;

// Synthetic keys through the desktop's remote-desktop portal, by evdev code:
// the portal's keysym call drops every character the layout lacks, so text
// is typed on the keys of the compositor's own keymap in the layout it has
// active, with Shift for their second level (xkb's default layout where the
// compositor gives none).
class WaylandKeyEventPoster final : public KeyEventPoster {
public:
    WaylandKeyEventPoster(RemoteDesktopPortal &portal, const WaylandKeymap &keymap, const KdeActiveLayout &layout);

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

    RemoteDesktopPortal &m_portal;
    const WaylandKeymap &m_keymap;
    const KdeActiveLayout &m_layout;
    // The keys of the keymap of `m_keysGeneration` in the layout `m_keysLayout`.
    mutable QHash<char32_t, LayoutKey> m_layoutKeys;
    mutable std::optional<quint64> m_keysGeneration;
    mutable quint32 m_keysLayout = 0;
};

} // namespace vrell
