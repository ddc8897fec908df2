/*
 * Presses keys through XTest on one X connection and keeps their keycodes in the order pressed, so
 * that they can be let go in reverse. Reading the server's keymap over the same connection shows
 * what is really down.
 */
#include "HeldKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <type_traits>

static_assert(std::is_same_v<vrell::testing::KeySymbol, KeySym>);

namespace vrell::testing {

HeldKeys::HeldKeys(const QList<KeySymbol> &keysyms)
    : m_connection(X11Connection::openDefault())
{
    for (KeySym keysym : keysyms) {
        const quint32 keycode = XKeysymToKeycode(m_connection.display(), keysym);
        m_keycodes.append(keycode);
        XTestFakeKeyEvent(m_connection.display(), keycode, True, CurrentTime);
    }
    // XSync returns once the server has processed the requests, so the presses are made by the
    // time the constructor ends.
    XSync(m_connection.display(), False);
}

void HeldKeys::release()
{
    for (auto keycode = m_keycodes.crbegin(); keycode != m_keycodes.crend(); ++keycode)
        XTestFakeKeyEvent(m_connection.display(), *keycode, False, CurrentTime);
    // Emptied so that a second release, such as the destructor's after an explicit one, sends no
    // key events.
    m_keycodes.clear();
    XSync(m_connection.display(), False);
}

QList<quint32> HeldKeys::keycodes() const
{
    QList<quint32> sorted = m_keycodes;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QList<quint32> HeldKeys::keysDown() const
{
    // One bit for each of 256 keycodes: keycode 38 is bit 6 of byte 4.
    char keys[32] = {};
    XQueryKeymap(m_connection.display(), keys);
    QList<quint32> down;
    for (quint32 keycode = 0; keycode < 256; ++keycode) {
        if ((keys[keycode / 8] & (1 << (keycode % 8))) != 0)
            down.append(keycode);
    }
    return down;
}

} // namespace vrell::testing
