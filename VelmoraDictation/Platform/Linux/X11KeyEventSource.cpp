/*
 * Turns the raw key events of the X11 session into KeyEvents with macOS key codes and flags.
 * install() opens the connection and ties its socket to readEvents(), which empties the queue and
 * hands each key to handleRawKey() and from there to the handler. The set of keys now down is the
 * shared state: it tells repeats from first presses, and currentFlags() rebuilds the modifier
 * flags from it.
 */
#include "X11KeyEventSource.h"

#include "Clock.h"
#include "Keys/KeyVocabulary.h"
#include "MacKeyCodes.h"
#include "Platform/SyntheticEventLedger.h"
#include "X11Session.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace vrell {

namespace {

// The macOS flags a modifier key contributes while down: family flag and side bit.
quint64 modifierBits(quint16 macKeyCode)
{
    switch (macKeyCode) {
    case KeyCode::LeftShift:
        return ModifierFlag::Shift | 0x2;
    case KeyCode::RightShift:
        return ModifierFlag::Shift | 0x4;
    case KeyCode::LeftControl:
        return ModifierFlag::Control | 0x1;
    case KeyCode::RightControl:
        return ModifierFlag::Control | 0x2000;
    case KeyCode::LeftOption:
        return ModifierFlag::Option | 0x20;
    case KeyCode::RightOption:
        return ModifierFlag::Option | 0x40;
    case KeyCode::LeftCommand:
        return ModifierFlag::Command | 0x8;
    case KeyCode::RightCommand:
        return ModifierFlag::Command | 0x10;
    default:
        return 0;
    }
}

constexpr quint64 capsLockFlag = 0x10000;

bool isModifierKey(quint16 macKeyCode)
{
    // Caps Lock is named separately because it has no entry in modifierBits(): its flag follows a
    // toggle, not whether the key is down.
    return macKeyCode == KeyCode::CapsLock || modifierBits(macKeyCode) != 0;
}

} // namespace

X11KeyEventSource::X11KeyEventSource(SyntheticEventLedger &ledger, const Clock &clock)
    : m_ledger(ledger)
    , m_clock(clock)
{
}

X11KeyEventSource::~X11KeyEventSource()
{
    remove();
}

bool X11KeyEventSource::canListen() const
{
    return X11Session::isAvailable();
}

bool X11KeyEventSource::install(KeyListenMode, Handler handler)
{
    // XInput2 raw events never block or alter delivery, so both modes listen alike.
    remove();
    if (!m_input.open({XI_RawKeyPress, XI_RawKeyRelease}))
        return false;
    m_handler = std::move(handler);
    m_keysDown.clear();
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_input.display()), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    return true;
}

void X11KeyEventSource::remove()
{
    // The notifier watches the connection's socket, so it has to go before the connection is
    // closed.
    m_notifier.reset();
    m_handler = nullptr;
    m_input.close();
}

bool X11KeyEventSource::isInstalled() const
{
    return m_input.display() != nullptr;
}

bool X11KeyEventSource::isEnabled() const
{
    return m_notifier && m_notifier->isEnabled();
}

bool X11KeyEventSource::reenable()
{
    if (m_notifier)
        m_notifier->setEnabled(true);
    return isEnabled();
}

void X11KeyEventSource::readEvents()
{
    // One wake-up can stand for many events, and XNextEvent() would block on an empty queue, so
    // the count is checked each time. The display is checked again too, because a handler may have
    // closed it.
    while (m_input.display() && XPending(m_input.display()) > 0) {
        XEvent event;
        XNextEvent(m_input.display(), &event);
        XGenericEventCookie *cookie = &event.xcookie;
        // XGetEventData() comes last, so data is fetched only for XInput events, and whatever it
        // fetches has to be freed below.
        if (cookie->type != GenericEvent || cookie->extension != m_input.extensionOpcode()
            || !XGetEventData(m_input.display(), cookie))
            continue;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const auto *raw = static_cast<const XIRawEvent *>(cookie->data);
            handleRawKey(raw->sourceid, quint8(raw->detail), cookie->evtype == XI_RawKeyPress,
                         (raw->flags & XIKeyRepeat) != 0, quint64(raw->time));
        }
        // The handler may have removed the listener and closed the display.
        if (m_input.display())
            XFreeEventData(m_input.display(), cookie);
    }
}

void X11KeyEventSource::handleRawKey(int sourceDevice, quint8 keycode, bool isPress, bool isRepeat, quint64 time)
{
    // The ledger is asked only about XTEST devices, so a real press of the same key does not use
    // up an entry meant for ours. This comes before the early returns, so keys without a macOS
    // code are consumed as well.
    const bool isOwn = m_input.isXTestDevice(sourceDevice)
        && m_ledger.consume(keycode, isPress, m_clock.monotonicNow());
    const bool wasDown = m_keysDown.contains(keycode);
    if (isPress)
        m_keysDown.insert(keycode);
    else
        m_keysDown.remove(keycode);

    const auto macKeyCode = MacKeyCodes::fromX11(keycode);
    if (!macKeyCode || !m_handler)
        return;
    KeyEvent event;
    event.keyCode = *macKeyCode;
    event.timestamp = time;
    event.isOwnSynthetic = isOwn;
    if (isModifierKey(*macKeyCode)) {
        // A held modifier that repeats changes no flags, so it is not reported again.
        if (isPress && wasDown)
            return;
        // Only the press toggles: press, release, press, release gives on, on, off, off.
        if (*macKeyCode == KeyCode::CapsLock && isPress)
            m_capsLockOn = !m_capsLockOn;
        event.type = KeyEventType::FlagsChanged;
    } else {
        event.type = isPress ? KeyEventType::KeyDown : KeyEventType::KeyUp;
        // A second press with no release between counts as a repeat even if the server did not
        // flag it.
        event.isAutorepeat = isPress && (isRepeat || wasDown);
    }
    // The key set and the Caps Lock toggle are already updated, so a modifier's press includes its
    // own bits and its release no longer does.
    event.flags = currentFlags();
    m_handler(event);
}

quint64 X11KeyEventSource::currentFlags() const
{
    quint64 flags = m_capsLockOn ? capsLockFlag : 0;
    for (quint8 keycode : m_keysDown) {
        // Bits are combined per key: with both Shift keys down the side bits are 0x6, and letting
        // go of the left leaves the family flag and 0x4.
        if (const auto macKeyCode = MacKeyCodes::fromX11(keycode))
            flags |= modifierBits(*macKeyCode);
    }
    return flags;
}

} // namespace vrell
