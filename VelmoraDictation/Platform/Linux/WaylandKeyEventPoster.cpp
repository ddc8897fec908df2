#include "WaylandKeyEventPoster.h"

#include "EvdevModifiers.h"
#include "KdeActiveLayout.h"
#include "Keys/KeyVocabulary.h"
#include "MacKeyCodes.h"
#include "Platform/PortalShortcutSession.h"
#include "RemoteDesktopPortal.h"
#include "WaylandKeymap.h"
#include "XkbKeymap.h"

#include <QList>
#include <algorithm>
#include <xkbcommon/xkbcommon.h>

namespace vrell {

namespace {

// X11 keycodes are evdev codes plus 8.
constexpr int evdevOffset = 8;
using EvdevModifiers::leftShift;

QList<int> modifierCodes(quint64 modifiers)
{
    QList<int> codes;
    for (const EvdevModifiers::Keys &keys : EvdevModifiers::every) {
        if (modifiers & keys.flag)
            codes << keys.left;
    }
    return codes;
}

} // namespace

WaylandKeyEventPoster::WaylandKeyEventPoster(RemoteDesktopPortal &portal, const WaylandKeymap &keymap,
                                             const KdeActiveLayout &layout, PortalShortcutSession &shortcuts)
    : m_portal(portal)
    , m_shortcuts(shortcuts)
    , m_keymap(keymap)
    , m_layout(layout)
{
    // Keys still unsent as a chord comes down would end it (any key let go
    // of does, ours too) or join it: every one, those that would finish a
    // keystroke of ours too, waits for its release as those posted while it
    // is down do.
    QObject::connect(&m_shortcuts, &PortalShortcutSession::activated, &m_context,
                     [this](const QString &, quint64, quint64) {
                         m_chordDown = true;
                         m_portal.holdKeys(RemoteDesktopPortal::KeyHold::everything);
                     });
    QObject::connect(&m_shortcuts, &PortalShortcutSession::deactivated, &m_context,
                     [this](const QString &, quint64, quint64 arrivedAt) {
                         m_chordDown = false;
                         m_releasedAt = Clock::MonotonicTime{std::chrono::nanoseconds(arrivedAt)};
                         endHold();
                     });
    // A session bound anew or ended never tells the release of a key held.
    const auto forgetChord = [this] {
        m_chordDown = false;
        endHold();
    };
    QObject::connect(&m_shortcuts, &PortalShortcutSession::closed, &m_context, forgetChord);
    QObject::connect(&m_shortcuts, &PortalShortcutSession::bound, &m_context, forgetChord);
}

void WaylandKeyEventPoster::holdWhileTheChordMayBeDown()
{
    if (m_heldForNewsBy || m_chordDown)
        return;
    const Clock::MonotonicTime now = m_shortcuts.now();
    if (m_releasedAt && now - *m_releasedAt < goAtOnceWithin)
        return;
    // A press may be on its way, or have reached us and not been told yet:
    // told, it drops what waits, else the keys go.
    const Clock::MonotonicTime until = m_releasedAt && now - *m_releasedAt < pressAgainWithin
        ? *m_releasedAt + pressAgainWithin
        : now;
    m_heldForNewsBy = until;
    m_portal.holdKeys(RemoteDesktopPortal::KeyHold::unlessFinishing);
    m_shortcuts.afterSignalsArrivedBy(until, &m_context, [this, until] {
        if (m_heldForNewsBy != until)
            return;
        m_heldForNewsBy.reset();
        if (!m_chordDown)
            m_portal.holdKeys(RemoteDesktopPortal::KeyHold::none);
    });
}

void WaylandKeyEventPoster::endHold()
{
    m_heldForNewsBy.reset();
    m_portal.holdKeys(RemoteDesktopPortal::KeyHold::none);
}

bool WaylandKeyEventPoster::canPost() const
{
    return m_portal.state() == RemoteDesktopPortal::State::Started;
}

bool WaylandKeyEventPoster::press(int evdevCode, bool pressed)
{
    return m_portal.notifyKey(evdevCode, pressed);
}

bool WaylandKeyEventPoster::releaseHeldModifiers(quint64 kept)
{
    // The compositor keeps one keyboard state for every device: a modifier
    // the user still holds (a chord let go of one key at a time) would join
    // the keys posted next, so each is let go of here first. Releasing a key
    // that is up changes nothing. The compositor counts a key's presses from
    // every device, so the modifiers the keys posted want are pressed once
    // more and released after them instead, which leaves the user's own held.
    // Whether the user still holds a key let go of here is told to no one,
    // so it is never pressed again: a modifier left down that the user let go
    // of would change every key after it.
    bool posted = true;
    for (const EvdevModifiers::Keys &keys : EvdevModifiers::every) {
        if (kept & keys.flag)
            continue;
        posted = press(keys.left, false) && posted;
        posted = press(keys.right, false) && posted;
    }
    return posted;
}

bool WaylandKeyEventPoster::postKeystroke(quint16 macKeyCode, quint64 modifiers)
{
    return postRepeatedKeystroke(macKeyCode, modifiers, 1);
}

bool WaylandKeyEventPoster::postRepeatedKeystroke(quint16 macKeyCode, quint64 modifiers, qsizetype count)
{
    const auto keycode = MacKeyCodes::toX11(macKeyCode);
    if (!keycode || !canPost())
        return false;
    holdWhileTheChordMayBeDown();
    const QList<int> held = modifierCodes(modifiers);
    bool posted = releaseHeldModifiers(modifiers);
    for (int code : held)
        posted = press(code, true) && posted;
    for (qsizetype index = 0; index < count; ++index) {
        posted = press(*keycode - evdevOffset, true) && posted;
        posted = press(*keycode - evdevOffset, false) && posted;
    }
    for (auto it = held.crbegin(); it != held.crend(); ++it)
        posted = press(*it, false) && posted;
    return posted;
}

const QHash<char32_t, WaylandKeyEventPoster::LayoutKey> &WaylandKeyEventPoster::layoutKeys() const
{
    // The keys follow the compositor's keymap and its active layout as the
    // user changes them.
    if (m_keysGeneration == m_keymap.generation() && m_keysLayout == m_layout.index())
        return m_layoutKeys;
    m_layoutKeys.clear();
    m_keysGeneration = m_keymap.generation();
    m_keysLayout = m_layout.index();
    const XkbKeymap::Context context = XkbKeymap::newContext();
    if (!context)
        return m_layoutKeys;
    const XkbKeymap::Keymap keymap = XkbKeymap::compile(context.get(), m_keymap.text());
    if (!keymap)
        return m_layoutKeys;
    const XkbKeymap::State state(xkb_state_new(keymap.get()));
    if (!state)
        return m_layoutKeys;
    // What each key gives in that layout, as the compositor's own state reads
    // it (a key short of layouts takes the one xkb's rules give it); a key
    // without Shift wins over one with it.
    const xkb_mod_mask_t shift = 1u << xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_SHIFT);
    for (const bool shifted : {false, true}) {
        xkb_state_update_mask(state.get(), shifted ? shift : 0, 0, 0, 0, 0, m_keysLayout);
        for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap.get()); key <= xkb_keymap_max_keycode(keymap.get());
             ++key) {
            const char32_t character = xkb_keysym_to_utf32(xkb_state_key_get_one_sym(state.get(), key));
            if (character >= 0x20 && !m_layoutKeys.contains(character))
                m_layoutKeys.insert(character, {int(key) - evdevOffset, shifted});
        }
    }
    return m_layoutKeys;
}

bool WaylandKeyEventPoster::canType(const QString &character) const
{
    if (m_chordDown || (m_releasedAt && m_shortcuts.now() - *m_releasedAt < modifiersMayBeHeldWithin))
        return false;
    const QHash<char32_t, LayoutKey> &keys = layoutKeys();
    const std::u32string codePoints = character.toStdU32String();
    return !codePoints.empty() && std::all_of(codePoints.cbegin(), codePoints.cend(), [&keys](char32_t codePoint) {
        return keys.contains(codePoint);
    });
}

bool WaylandKeyEventPoster::dropUndelivered()
{
    return m_portal.dropUnsentKeys();
}

void WaylandKeyEventPoster::whenDelivered(QObject *context, std::function<void()> done)
{
    m_portal.whenKeysTaken(context, std::move(done));
}

bool WaylandKeyEventPoster::postText(const QString &text)
{
    if (!canPost())
        return false;
    holdWhileTheChordMayBeDown();
    const QHash<char32_t, LayoutKey> &keys = layoutKeys();
    bool complete = releaseHeldModifiers(0);
    for (const char32_t character : text.toStdU32String()) {
        const auto key = keys.constFind(character);
        if (key == keys.constEnd()) {
            complete = false;
            continue;
        }
        if (key->shifted)
            press(leftShift, true);
        press(key->evdevCode, true);
        press(key->evdevCode, false);
        if (key->shifted)
            press(leftShift, false);
    }
    return complete;
}

} // namespace vrell
