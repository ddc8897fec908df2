#pragma once

#include "Platform/KeyEventSource.h"
#include "Platform/PortalShortcutKeys.h"
#include "Platform/PortalShortcutSession.h"

#include <QObject>
#include <chrono>
#include <optional>

namespace vrell {

// The keys of a Wayland session as far as its global-shortcuts portal tells
// them: only the bound ones, each press and release as the key events a
// keyboard gives. A lone modifier binds ambiguously there (either side, and
// every chord using it), so none is bound.
//
// A session replaced loses every key that reaches the desktop meanwhile, and
// Escape comes and goes with each dictation: so Escape binds in a session of
// its own, and the dictation and meeting keys' session is replaced only when
// those keys change.
//
// Key times count from each signal's arrival, not from when the main thread
// gets to it. A session the desktop ends leaves the source disabled until the
// desktop binds its keys again; the handler hears of both.
class WaylandKeyEventSource final : public KeyEventSource {
public:
    WaylandKeyEventSource(PortalShortcutSession &keys, PortalShortcutSession &cancelKey);

    bool canListen() const override;
    bool install(KeyListenMode mode, Handler handler) override;
    void remove() override;
    bool isInstalled() const override { return m_installed; }
    bool isEnabled() const override { return m_installed && !m_refused && !m_lost; }
    bool reenable() override;
    bool hearsLoneModifiers() const override { return false; }
    void bindKeys(const BoundKeys &keys) override;

    // How long a dictation key's release is held for an Escape that ended
    // it. Measured on KWin 5.27 beside one busy loop per core (load 50 to 75
    // on 15 processors), Escape's activation reached us after the release in
    // 180 of 180 presses: half within 0.2 ms, 90% within 4 ms, the latest
    // 25.5 ms. A commit waits this long at most, counted from its arrival:
    // twice the latest, short of the moment the words' keys may no longer go
    // at once (WaylandKeyEventPoster::goAtOnceWithin).
    static constexpr std::chrono::milliseconds escapeFollowsReleaseWithin{50};

    // The keysym name of a key position in the US layout, which the
    // desktops' trigger syntax follows.
    static std::optional<QString> keysymName(quint16 macKeyCode);

private:
    void listen(PortalShortcutSession &session, PortalShortcutKeys &keys);
    void forget();
    void applyBindings();
    void scheduleBindings();
    void receive(const std::optional<KeyEvent> &event, const PortalShortcutKeys &from);
    void deliverHeldRelease();
    void deliver(const std::optional<KeyEvent> &event);
    void lose();
    void settle(bool succeeded);
    void tellIfChanged(bool wasEnabled);

    PortalShortcutSession &m_keysSession;
    PortalShortcutSession &m_cancelSession;
    PortalShortcutKeys m_keys;
    PortalShortcutKeys m_cancelKey;
    Handler m_handler;
    BoundKeys m_wanted;
    bool m_installed = false;
    bool m_refused = false;
    // The desktop ended the keys' session; it binds them again itself.
    bool m_lost = false;
    // A binding asked for while a bound key was down, made at its release.
    bool m_deferred = false;
    bool m_bindingScheduled = false;
    // Asked again once the desktop has ended a session.
    mutable std::optional<bool> m_portalAnswers;
    // A dictation key's release waiting for what the portal sent with it.
    std::optional<KeyEvent> m_heldRelease;
    quint64 m_heldReleaseGeneration = 0;
    // Ends the deliveries and scheduled bindings with this source.
    QObject m_context;
};

} // namespace vrell
