#include "WaylandKeyEventPoster.h"

#include "Keys/KeyVocabulary.h"
#include "MacKeyCodes.h"
#include "RemoteDesktopPortal.h"
#include "WaylandKeymap.h"
#include "XkbKeymap.h"

#include <QList>
#include <algorithm>
#include <array>
#include <xkbcommon/xkbcommon.h>

namespace vrell {

namespace {

// X11 keycodes are evdev codes plus 8.
constexpr int evdevOffset = 8;
constexpr int leftShift = 42;
constexpr int leftControl = 29;
constexpr int leftAlt = 56;
constexpr int leftMeta = 125;
constexpr int rightControl = 97;
constexpr int rightShift = 54;
constexpr int rightAlt = 100;
constexpr int rightMeta = 126;
constexpr std::array everyModifier{leftControl, rightControl, leftShift, rightShift,
                                   leftAlt,     rightAlt,     leftMeta,  rightMeta};

QList<int> modifierCodes(quint64 modifiers)
{
    QList<int> codes;
    if (modifiers & ModifierFlag::Control)
        codes << leftControl;
    if (modifiers & ModifierFlag::Shift)
        codes << leftShift;
    if (modifiers & ModifierFlag::Option)
        codes << leftAlt;
    if (modifiers & ModifierFlag::Command)
        codes << leftMeta;
    return codes;
}

} // namespace

WaylandKeyEventPoster::WaylandKeyEventPoster(RemoteDesktopPortal &portal, const WaylandKeymap &keymap)
    : m_portal(portal)
    , m_keymap(keymap)
{
}

bool WaylandKeyEventPoster::canPost() const
{
    return m_portal.state() == RemoteDesktopPortal::State::Started;
}

bool WaylandKeyEventPoster::press(int evdevCode, bool pressed)
{
    return m_portal.notifyKey(evdevCode, pressed);
}

bool WaylandKeyEventPoster::releaseHeldModifiers()
{
    // The compositor keeps one keyboard state for every device: a modifier
    // the user still holds (a chord let go of one key at a time) would join
    // the keys posted next, so each is let go of here first. Releasing a key
    // that is up changes nothing.
    bool posted = true;
    for (int code : everyModifier)
        posted = press(code, false) && posted;
    return posted;
}

bool WaylandKeyEventPoster::postKeystroke(quint16 macKeyCode, quint64 modifiers)
{
    const auto keycode = MacKeyCodes::toX11(macKeyCode);
    if (!keycode || !canPost())
        return false;
    const QList<int> held = modifierCodes(modifiers);
    bool posted = releaseHeldModifiers();
    for (int code : held)
        posted = press(code, true) && posted;
    posted = press(*keycode - evdevOffset, true) && posted;
    posted = press(*keycode - evdevOffset, false) && posted;
    for (auto it = held.crbegin(); it != held.crend(); ++it)
        posted = press(*it, false) && posted;
    return posted;
}

const QHash<char32_t, WaylandKeyEventPoster::LayoutKey> &WaylandKeyEventPoster::layoutKeys() const
{
    // The keys follow the compositor's keymap as the user changes layouts.
    if (m_keysGeneration == m_keymap.generation())
        return m_layoutKeys;
    m_layoutKeys.clear();
    m_keysGeneration = m_keymap.generation();
    const XkbKeymap::Context context = XkbKeymap::newContext();
    if (!context)
        return m_layoutKeys;
    const XkbKeymap::Keymap keymap = XkbKeymap::compile(context.get(), m_keymap.text());
    if (!keymap)
        return m_layoutKeys;
    // The first layout: which one the compositor has active is told only to
    // windows with focus.
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap.get()); key <= xkb_keymap_max_keycode(keymap.get()); ++key) {
        for (xkb_level_index_t level = 0; level < 2; ++level) {
            const xkb_keysym_t *symbols = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap.get(), key, 0, level, &symbols) != 1)
                continue;
            const char32_t character = xkb_keysym_to_utf32(symbols[0]);
            if (character >= 0x20 && !m_layoutKeys.contains(character))
                m_layoutKeys.insert(character, {int(key) - evdevOffset, level == 1});
        }
    }
    return m_layoutKeys;
}

bool WaylandKeyEventPoster::canType(const QString &character) const
{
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
    const QHash<char32_t, LayoutKey> &keys = layoutKeys();
    bool complete = releaseHeldModifiers();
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
