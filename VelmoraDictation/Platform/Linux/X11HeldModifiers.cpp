/*
 * Lifts the modifier keys that are down so that posted keys arrive without them, then puts them
 * back. The calls go in pairs: release() notes which keys it let go of and which of those are held
 * on real keyboards, and pressAgain() presses them and takes back the ones the user has let go of
 * meanwhile. What stays pressed is remembered for the next release(), which clears away leftovers
 * first.
 */
#include "X11HeldModifiers.h"

#include <QByteArray>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/keysym.h>

namespace vrell {

namespace {

bool isLockKey(KeySym keysym)
{
    switch (keysym) {
    case XK_Caps_Lock:
    case XK_Shift_Lock:
    case XK_Num_Lock:
    case XK_Scroll_Lock:
    case XK_ISO_Lock:
    case XK_ISO_Level3_Lock:
    case XK_ISO_Level5_Lock:
    case XK_ISO_Group_Lock:
        return true;
    default:
        return false;
    }
}

bool isDown(const char keys[32], quint32 keycode)
{
    // One bit per key: keycode 50 is bit 2 of byte 6. The bound keeps the index within the 32
    // bytes.
    return keycode < 256 && (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

} // namespace

X11HeldModifiers::X11HeldModifiers(FakeKey fakeKey)
    : m_fakeKey(std::move(fakeKey))
{
}

void X11HeldModifiers::release(Display *display)
{
    char keys[32] = {};
    XQueryKeymap(display, keys);
    // A key pressed again for the user stays down on our device after the
    // user's release on the hardware has ended it, and the server drops a
    // press of a modifier already down on the same device: let go of it
    // there too.
    for (quint32 keycode : std::as_const(m_pressedAgain)) {
        if (!isDown(keys, keycode))
            m_fakeKey(keycode, false);
    }
    // Cleared before the early returns below, so that after a release() that found nothing
    // pressAgain() presses nothing.
    m_pressedAgain.clear();
    m_released.clear();
    m_onHardware.clear();
    XModifierKeymap *map = XGetModifierMapping(display);
    if (!map)
        return;
    for (int modifier = 0; modifier < 8; ++modifier) {
        if (modifier == LockMapIndex)
            continue;
        for (int index = 0; index < map->max_keypermod; ++index) {
            // The map holds one row of max_keypermod slots per modifier, with 0 for an empty slot:
            // at 4 slots a row, slot 1 of row 2 is entry 9.
            const quint32 keycode = map->modifiermap[modifier * map->max_keypermod + index];
            // A key can stand in several rows, hence the contains() test. Num Lock usually sits in
            // one of the Mod rows, so skipping the Lock row does not cover it.
            if (keycode != 0 && isDown(keys, keycode) && !m_released.contains(keycode)
                && !isLockKey(XkbKeycodeToKeysym(display, ::KeyCode(keycode), 0, 0)))
                m_released.append(keycode);
        }
    }
    XFreeModifiermap(map);
    if (m_released.isEmpty())
        return;
    const QSet<quint32> onHardware = keysDownOnHardware(display);
    for (quint32 keycode : std::as_const(m_released)) {
        // A key that is down by other means stays out of this set, so pressAgain() does not take
        // it back for being up on the hardware.
        if (onHardware.contains(keycode))
            m_onHardware.insert(keycode);
        m_fakeKey(keycode, false);
    }
}

void X11HeldModifiers::pressAgain(Display *display)
{
    for (quint32 keycode : std::as_const(m_released))
        m_fakeKey(keycode, true);
    // Emptying m_released makes a second call press nothing.
    m_pressedAgain = std::exchange(m_released, {});
    if (m_onHardware.isEmpty())
        return;
    // A key let go of on the hardware while ours were on their way found
    // the server's key already up, and our press left it down for nobody.
    XSync(display, False);
    const QSet<quint32> stillHeld = keysDownOnHardware(display);
    for (quint32 keycode : std::as_const(m_onHardware)) {
        if (!stillHeld.contains(keycode)) {
            m_fakeKey(keycode, false);
            // Already let go of, so the next release() has no leftover to clear.
            m_pressedAgain.removeOne(keycode);
        }
    }
    m_onHardware.clear();
}

QSet<quint32> X11HeldModifiers::keysDownOnHardware(Display *display)
{
    QSet<quint32> down;
    int count = 0;
    XDeviceInfo *devices = XListInputDevices(display, &count);
    if (!devices)
        return down;
    for (int index = 0; index < count; ++index) {
        // The use value leaves out the master keyboard, which merges the state of its devices; the
        // name leaves out the XTEST devices, which carry posted keys.
        if (devices[index].use != IsXExtensionKeyboard || QByteArray(devices[index].name).contains("XTEST"))
            continue;
        XDevice *device = XOpenDevice(display, devices[index].id);
        if (!device)
            continue;
        if (XDeviceState *state = XQueryDeviceState(display, device)) {
            const auto *data = reinterpret_cast<const char *>(state->data);
            for (int kind = 0; kind < state->num_classes; ++kind) {
                const auto *input = reinterpret_cast<const XInputClass *>(data);
                if (input->c_class == KeyClass) {
                    const auto *keyState = reinterpret_cast<const XKeyState *>(input);
                    for (quint32 keycode = 0; keycode < 256; ++keycode) {
                        if (isDown(keyState->keys, keycode))
                            down.insert(keycode);
                    }
                }
                // The class records differ in size, so each one's own length leads to the next.
                data += input->length;
            }
            XFreeDeviceState(state);
        }
        XCloseDevice(display, device);
    }
    XFreeDeviceList(devices);
    return down;
}

} // namespace vrell
