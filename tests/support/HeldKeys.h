#pragma once

#include "Platform/Linux/X11Connection.h"

#include <QList>

namespace vrell::testing {

// X11's KeySym, named without its headers, whose macros (KeyRelease,
// FocusIn, None) break Qt's names in the files that include this one.
using KeySymbol = unsigned long;

// Keys the user holds, pressed by keycode through XTest on a connection of
// the test's own, never through our ledger: each key alone (xdotool's
// Alt_R also presses Alt_L), down until released (a key xdotool's keydown
// pressed is up again once xdotool has ended). They reach the window that
// has the X input focus, as a keyboard's keys do.
class HeldKeys {
public:
    explicit HeldKeys(const QList<KeySymbol> &keysyms);
    ~HeldKeys() { release(); }
    HeldKeys(const HeldKeys &) = delete;
    HeldKeys &operator=(const HeldKeys &) = delete;

    // Presses the key and lets go of it, as a user typing it.
    static void tap(KeySymbol keysym) { const HeldKeys pressed({keysym}); }

    // Lets go of the keys one by one, the last pressed first.
    void release();

    // The keycodes held, lowest first.
    QList<quint32> keycodes() const;

    // The keys down in the server's keyboard state, from every keyboard,
    // lowest first.
    QList<quint32> keysDown() const;

private:
    X11Connection m_connection;
    QList<quint32> m_keycodes;
};

} // namespace vrell::testing
