#pragma once

#include <QList>
#include <QSet>
#include <functional>

typedef struct _XDisplay Display;

namespace vrell {

// The modifier keys the user holds while we post keys (a dictation key, a
// chord let go of key by key). The X server keeps one keyboard state for all
// devices and adds a modifier held on any of them to every key posted, so
// Alt held would turn typed words into Alt shortcuts: they are let go of
// through our own device before the keys and pressed again after them, so
// the server's state matches what the user still holds and the user's own
// release ends them as it would have.
class X11HeldModifiers {
public:
    using FakeKey = std::function<void(quint32 keycode, bool isPress)>;

    explicit X11HeldModifiers(FakeKey fakeKey);

    // Lets go of every modifier key down now but the locks, which toggle
    // on every press.
    void release(Display *display);
    // Presses again what release() let go of, as far as the user still
    // holds it.
    void pressAgain(Display *display);

private:
    // The keys down on the session's keyboards other than the XTEST
    // devices: the user's own hardware.
    static QSet<quint32> keysDownOnHardware(Display *display);

    FakeKey m_fakeKey;
    QList<quint32> m_released;
    // Of those, the ones held on the user's own hardware.
    QSet<quint32> m_onHardware;
    // Pressed again last, and so down on our device.
    QList<quint32> m_pressedAgain;
};

} // namespace vrell
