#pragma once

#include "Platform/KeyEventPoster.h"

#include <QHash>

namespace vrell {

class RemoteDesktopPortal;

// Synthetic keys through the desktop's remote-desktop portal, by evdev code:
// the portal's keysym call drops every character the layout lacks, so text
// is typed on the layout's own keys, with Shift for their second level.
class WaylandKeyEventPoster final : public KeyEventPoster {
public:
    explicit WaylandKeyEventPoster(RemoteDesktopPortal &portal);

    // The portal session has started (the desktop may still ask the user).
    bool canPost() const override;
    bool postKeystroke(quint16 macKeyCode, quint64 modifiers) override;
    // Characters the layout has no key for are left out and make it false.
    bool postText(const QString &text) override;

private:
    struct LayoutKey {
        int evdevCode = 0;
        bool shifted = false;
    };
    const QHash<char32_t, LayoutKey> &layoutKeys();
    bool press(int evdevCode, bool pressed);

    RemoteDesktopPortal &m_portal;
    QHash<char32_t, LayoutKey> m_layoutKeys;
};

} // namespace vrell
