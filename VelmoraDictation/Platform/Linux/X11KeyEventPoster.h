#pragma once

#include "Platform/KeyEventPoster.h"
#include "X11Connection.h"
#include "X11HeldModifiers.h"

#include <QHash>
#include <QList>
#include <QTimer>
#include <memory>
#include <string>
#include <variant>

namespace vrell {

class Clock;
class SyntheticEventLedger;
class X11FocusPing;

// Synthetic keys through XTest, each recorded in the ledger so that our own
// listener knows them. The modifier keys the user holds (a dictation key)
// are let go of around each keystroke and typed run and pressed again after
// it (X11HeldModifiers), so the application gets plain keys. A character of
// the current layout is typed on its own key; any other is bound to a
// keycode the layout leaves empty, and so is one whose key is down (the
// letter of a held chord): the server keeps one state for every keyboard,
// so our press of that key would be dropped and our release would let go
// of the user's (a keystroke on a held key goes the same way). Receivers
// translate a key with the mapping they know when they read it, so a
// binding is never changed while keys typed with it may still be unread:
// the bindings are undone once typing pauses and the focused client has
// answered a ping sent after them (X11FocusPing; for a client that does not
// take part, the pause is all), and text that needs more keycodes than are
// free waits, in order with every later key, until then.
class X11KeyEventPoster final : public KeyEventPoster {
public:
    // The pause in typing after which bindings are undone: each change of
    // the mapping makes every client read it again.
    static constexpr std::chrono::milliseconds restoreDelay{500};

    X11KeyEventPoster(SyntheticEventLedger &ledger, const Clock &clock);
    ~X11KeyEventPoster() override;

    bool canPost() const override;
    bool postKeystroke(quint16 macKeyCode, quint64 modifiers) override;
    bool postText(const QString &text) override;
    // Once the focused client has read every key posted so far (it answered
    // a ping sent after them, or it does not answer pings), text still
    // waiting for keycodes included.
    void whenDelivered(QObject *context, std::function<void()> done) override;

private:
    struct Keystroke {
        quint16 macKeyCode = 0;
        quint64 modifiers = 0;
    };
    // A layout key, pressed with Shift for its second level.
    struct LayoutKey {
        quint32 keycode = 0;
        bool shifted = false;
    };
    using Action = std::variant<Keystroke, std::u32string>;

    bool open();
    Display *display() const { return m_connection.display(); }
    void fakeKey(quint32 keycode, bool isPress);
    quint32 keycodeForPosting(quint16 macKeyCode) const;
    // `keycode`, or while the user holds it, a spare keycode bound to its
    // meaning.
    quint32 keycodeBesideHeldKeys(quint32 keycode);
    bool type(const Keystroke &keystroke);
    // Types from the front of `text` as far as free keycodes allow and
    // removes what was typed.
    void type(std::u32string &text);
    struct Mapping {
        // Empty while Shift or Caps Lock is locked or another group is
        // active; without the keys held down.
        QHash<unsigned long, LayoutKey> layoutKeys;
        QList<quint32> spareKeycodes;
    };
    Mapping readMapping();
    void bind(const QHash<quint32, unsigned long> &bindings);
    void drain();
    void restoreMapping();
    // Undoes the bindings once the keys typed with them have been read.
    void restoreMappingOnceRead();
    // Runs `read` once the focused client has read every key posted so far.
    void whenRead(std::function<void()> read);

    SyntheticEventLedger &m_ledger;
    const Clock &m_clock;
    X11Connection m_connection;
    int m_keysymsPerKeycode = 0;
    X11HeldModifiers m_heldModifiers;
    // Spare keycodes we bound, with their keysym.
    QHash<quint32, unsigned long> m_bound;
    // What waits for the bindings to be undone.
    QList<Action> m_waiting;
    QTimer m_restoreTimer;
    // Counts the batches of keys posted.
    quint64 m_postedBatches = 0;
    // Asked for delivery while text was waiting for keycodes.
    QList<std::function<void()>> m_afterWaiting;
    std::unique_ptr<X11FocusPing> m_ping;
};

} // namespace vrell
