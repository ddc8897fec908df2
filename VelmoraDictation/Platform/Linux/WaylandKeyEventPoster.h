#pragma once

#include "Platform/KeyEventPoster.h"

#include <QHash>
#include <optional>

namespace vrell {

class RemoteDesktopPortal;
class WaylandKeymap;

// Synthetic keys through the desktop's remote-desktop portal, by evdev code:
// the portal's keysym call drops every character the layout lacks, so text
// is typed on the keys of the compositor's own keymap, with Shift for their
// second level (xkb's default layout where the compositor gives none).
class WaylandKeyEventPoster final : public KeyEventPoster {
public:
    WaylandKeyEventPoster(RemoteDesktopPortal &portal, const WaylandKeymap &keymap);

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
    bool releaseHeldModifiers();

    RemoteDesktopPortal &m_portal;
    const WaylandKeymap &m_keymap;
    // The keys of the keymap of `m_keysGeneration`.
    mutable QHash<char32_t, LayoutKey> m_layoutKeys;
    mutable std::optional<quint64> m_keysGeneration;
};

} // namespace vrell
