#include "WaylandKeyEventSource.h"

#include "Keys/KeyVocabulary.h"
#include "MacKeyCodes.h"

#include <QTimer>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <utility>

namespace vrell {

namespace {

struct KeymapRelease {
    void operator()(xkb_keymap *keymap) const { xkb_keymap_unref(keymap); }
};
struct ContextRelease {
    void operator()(xkb_context *context) const { xkb_context_unref(context); }
};

} // namespace

std::optional<QString> WaylandKeyEventSource::keysymName(quint16 macKeyCode)
{
    const auto keycode = MacKeyCodes::toX11(macKeyCode);
    if (!keycode)
        return std::nullopt;
    std::unique_ptr<xkb_context, ContextRelease> context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!context)
        return std::nullopt;
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    std::unique_ptr<xkb_keymap, KeymapRelease> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return std::nullopt;
    const xkb_keysym_t *symbols = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap.get(), *keycode, 0, 0, &symbols) < 1)
        return std::nullopt;
    char name[64];
    if (xkb_keysym_get_name(symbols[0], name, sizeof name) <= 0)
        return std::nullopt;
    return QString::fromLatin1(name);
}

WaylandKeyEventSource::WaylandKeyEventSource(PortalShortcutSession &keys, PortalShortcutSession &cancelKey)
    : m_keysSession(keys)
    , m_cancelSession(cancelKey)
{
    listen(m_keysSession, m_keys);
    listen(m_cancelSession, m_cancelKey);
    // Enabled follows the dictation keys' session alone: without Escape a
    // dictation still ends by its key or the indicator.
    QObject::connect(&m_keysSession, &PortalShortcutSession::bound, &m_context,
                     [this](bool succeeded) { settle(succeeded); });
    QObject::connect(&m_keysSession, &PortalShortcutSession::closed, &m_context, [this] { lose(); });
    // An Escape down as its session ended is never released.
    QObject::connect(&m_cancelSession, &PortalShortcutSession::closed, &m_context,
                     [this] { m_cancelKey.setBound(m_cancelKey.bound()); });
}

void WaylandKeyEventSource::listen(PortalShortcutSession &session, PortalShortcutKeys &keys)
{
    QObject::connect(&session, &PortalShortcutSession::activated, &m_context,
                     [this, &keys](const QString &id, quint64 timestamp, quint64 arrivedAt) {
                         receive(keys.activated(id, timestamp, arrivedAt), keys);
                     });
    QObject::connect(&session, &PortalShortcutSession::deactivated, &m_context,
                     [this, &keys](const QString &id, quint64 timestamp, quint64 arrivedAt) {
                         receive(keys.deactivated(id, timestamp, arrivedAt), keys);
                         if (m_deferred && !m_keys.isHoldingKey())
                             scheduleBindings();
                     });
}

void WaylandKeyEventSource::lose()
{
    const bool wasEnabled = isEnabled();
    m_lost = true;
    m_portalAnswers.reset();
    // Keys down as the session ended are never released: they are forgotten,
    // and the bindings stay as asked for, to be made again.
    m_keys.setBound(m_keys.bound());
    tellIfChanged(wasEnabled);
}

void WaylandKeyEventSource::settle(bool succeeded)
{
    const bool wasEnabled = isEnabled();
    m_refused = !succeeded;
    m_lost = false;
    tellIfChanged(wasEnabled);
}

void WaylandKeyEventSource::tellIfChanged(bool wasEnabled)
{
    if (isEnabled() == wasEnabled)
        return;
    KeyEvent changed;
    changed.type = KeyEventType::ListenerChanged;
    deliver(changed);
}

bool WaylandKeyEventSource::canListen() const
{
    // Asked once until a session ends: a desktop seldom loses its portal.
    if (!m_portalAnswers)
        m_portalAnswers = m_keysSession.isAvailable();
    return *m_portalAnswers;
}

bool WaylandKeyEventSource::install(KeyListenMode, Handler handler)
{
    if (!canListen())
        return false;
    m_handler = std::move(handler);
    m_installed = true;
    m_refused = false;
    m_lost = false;
    applyBindings();
    return true;
}

void WaylandKeyEventSource::remove()
{
    m_installed = false;
    m_handler = nullptr;
    m_deferred = false;
    forget();
    m_keysSession.close();
    m_cancelSession.close();
}

bool WaylandKeyEventSource::reenable()
{
    if (!m_installed)
        return false;
    m_refused = false;
    m_lost = false;
    forget();
    applyBindings();
    return true;
}

void WaylandKeyEventSource::forget()
{
    m_keys.setBound({});
    m_cancelKey.setBound({});
    m_heldRelease.reset();
}

void WaylandKeyEventSource::bindKeys(const BoundKeys &keys)
{
    m_wanted = keys;
    scheduleBindings();
}

void WaylandKeyEventSource::scheduleBindings()
{
    // The listener handles each key in a later turn, and its reaction asks
    // for keys again: asking once after it settles spares binding anew for a
    // tap that ends as it began.
    if (m_bindingScheduled)
        return;
    m_bindingScheduled = true;
    QTimer::singleShot(0, &m_context, [this] {
        m_bindingScheduled = false;
        if (m_installed)
            applyBindings();
    });
}

void WaylandKeyEventSource::applyBindings()
{
    const auto name = &WaylandKeyEventSource::keysymName;
    // Escape's own session: replacing it loses no other key, and an Escape
    // still down when it ends is forgotten with it (its release never comes).
    QList<PortalShortcut> cancel = PortalShortcutKeys::shortcuts(
        {std::nullopt, std::nullopt, m_wanted.cancel, m_wanted.cancelModifiers}, name);
    if (cancel != m_cancelKey.bound()) {
        m_cancelKey.setBound(cancel);
        m_cancelSession.bind(cancel);
    }
    QList<PortalShortcut> keys = PortalShortcutKeys::shortcuts({m_wanted.dictation, m_wanted.meeting, false}, name);
    if (keys == m_keys.bound()) {
        m_deferred = false;
        return;
    }
    // A new session would never report the release of a key held now.
    if (m_keys.isHoldingKey()) {
        m_deferred = true;
        return;
    }
    m_deferred = false;
    m_keys.setBound(keys);
    m_keysSession.bind(keys);
}

void WaylandKeyEventSource::receive(const std::optional<KeyEvent> &event, const PortalShortcutKeys &from)
{
    if (!event)
        return;
    // The desktop ends a bound key's activation when another bound key is
    // pressed, and says so first: Escape pressed while the dictation key is
    // held comes as that key's release, then Escape, through the session of
    // its own, which may tell it after the other session's later answers. A
    // keyboard tells Escape with the key still down, so while Escape is bound
    // the release of a dictation key waits until Escape's activation can no
    // longer be on its way.
    if (&from == &m_cancelKey) {
        deliver(event);
        deliverHeldRelease();
        return;
    }
    deliverHeldRelease();
    if (event->type != KeyEventType::KeyUp || m_cancelKey.bound().isEmpty()) {
        deliver(event);
        return;
    }
    m_heldRelease = event;
    // Told ahead, the words can be worked out while the release waits.
    KeyEvent ahead = *event;
    ahead.type = KeyEventType::KeyUpAhead;
    deliver(ahead);
    const quint64 generation = ++m_heldReleaseGeneration;
    const Clock::MonotonicTime releasedAt = event->arrivedAt.value_or(Clock::MonotonicTime{});
    m_cancelSession.afterSignalsArrivedBy(releasedAt + escapeFollowsReleaseWithin, &m_context, [this, generation] {
        if (generation == m_heldReleaseGeneration)
            deliverHeldRelease();
    });
}

void WaylandKeyEventSource::deliverHeldRelease()
{
    if (const std::optional<KeyEvent> release = std::exchange(m_heldRelease, std::nullopt))
        deliver(release);
}

void WaylandKeyEventSource::deliver(const std::optional<KeyEvent> &event)
{
    if (event && m_handler)
        m_handler(*event);
}

} // namespace vrell
