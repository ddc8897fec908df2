/*
 * Turns raw X input and changes of the active window into WatchedInput values for one handler. A
 * socket notifier wakes readEvents(), which empties the connection's queue and passes keys on to
 * handleRawKey(). start() opens the connection the first time and reuses it later; stop() drops
 * the handler and disables the notifier but leaves the connection open, so the next start() throws
 * away what piled up in between. Modifier keys are not reported themselves but kept as state that
 * later key presses carry as flags.
 */
#include "X11InputWatch.h"

#include "Clock.h"
#include "Keys/KeyVocabulary.h"
#include "MacKeyCodes.h"
#include "Platform/SyntheticEventLedger.h"
#include "Platform/Workspace.h"
#include "X11WindowProperties.h"

#include <QCursor>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace vrell {

X11InputWatch::X11InputWatch(SyntheticEventLedger &ledger, const Clock &clock, const Workspace &workspace)
    : m_ledger(ledger)
    , m_clock(clock)
    , m_workspace(workspace)
{
}

X11InputWatch::~X11InputWatch()
{
    stop();
}

bool X11InputWatch::open()
{
    if (m_input.display())
        return true;
    if (!m_input.open({XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress}))
        return false;
    Display *display = m_input.display();
    // The root window reports changes of its other properties as well; readEvents() picks out the
    // active window by its atom.
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    m_activeWindowAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    XSync(display, False);
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    m_notifier->setEnabled(false);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    return true;
}

void X11InputWatch::start(Handler handler)
{
    if (!open())
        return;
    // Read before the events queued meanwhile are dropped: a round trip
    // leaves those it brings in Xlib's queue, where the socket no longer
    // tells of them.
    m_activeWindow = readActiveWindow();
    // Events from before this watch began are not its business.
    while (XPending(m_input.display()) > 0) {
        XEvent stale;
        XNextEvent(m_input.display(), &stale);
    }
    m_handler = std::move(handler);
    // A modifier held since before the start is not in the set and counts from its next press.
    m_modifiersDown.clear();
    m_notifier->setEnabled(true);
}

void X11InputWatch::stop()
{
    m_handler = nullptr;
    if (m_notifier)
        m_notifier->setEnabled(false);
}

QString X11InputWatch::readActiveWindow() const
{
    const Window active = netActiveWindow(m_input.display());
    return active == None ? QString() : QString::number(active);
}

void X11InputWatch::readEvents()
{
    Display *display = m_input.display();
    // Reads until nothing is pending, since events already in Xlib's own queue would not wake the
    // notifier again.
    while (display && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (!m_handler)
            continue;
        if (event.type == PropertyNotify) {
            if (event.xproperty.atom == m_activeWindowAtom) {
                // Refreshed even when no frontmost application is known, in which case nothing is
                // reported.
                m_activeWindow = readActiveWindow();
                if (const auto frontmost = m_workspace.frontmostApplication()) {
                    WatchedInput input;
                    input.kind = WatchedInput::Kind::Activation;
                    input.processIdentifier = frontmost->processIdentifier;
                    input.window = m_activeWindow;
                    m_handler(input);
                }
            }
            continue;
        }
        XGenericEventCookie *cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_input.extensionOpcode()
            || !XGetEventData(display, cookie))
            continue;
        const auto *raw = static_cast<const XIRawEvent *>(cookie->data);
        // `raw` points into data that XFreeEventData() releases, so the fields are copied out
        // first.
        const int sourceDevice = raw->sourceid;
        const int detail = raw->detail;
        const int type = cookie->evtype;
        XFreeEventData(display, cookie);
        if (type == XI_RawButtonPress) {
            WatchedInput input;
            input.kind = WatchedInput::Kind::MouseDown;
            input.isOnOwnPanel = pointerIsOnOwnPanel();
            m_handler(input);
        } else if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
            handleRawKey(sourceDevice, quint8(detail), type == XI_RawKeyPress);
        }
    }
}

void X11InputWatch::handleRawKey(int sourceDevice, quint8 keycode, bool isPress)
{
    const auto macKeyCode = MacKeyCodes::fromX11(keycode);
    if (!macKeyCode)
        return;
    // The set holds key codes and not flags: with two keys of one family down, letting go of one
    // leaves the flag in place through the other.
    if (modifierFamilyFlag(*macKeyCode) || *macKeyCode == KeyCode::CapsLock) {
        if (isPress)
            m_modifiersDown.insert(*macKeyCode);
        else
            m_modifiersDown.remove(*macKeyCode);
        return;
    }
    // Releases matter for the modifiers above; for other keys the press alone is reported.
    if (!isPress)
        return;
    WatchedInput input;
    input.kind = WatchedInput::Kind::KeyDown;
    input.keyCode = *macKeyCode;
    // A key in the set without a family flag adds no bit.
    for (quint16 modifier : std::as_const(m_modifiersDown))
        input.flags |= modifierFamilyFlag(modifier).value_or(0);
    // Other programs can post through XTEST too, so the device alone does not make a key ours: the
    // ledger must know it as well. It is asked by the X keycode, not the translated one.
    input.isOwnSynthetic = m_input.isXTestDevice(sourceDevice)
        && m_ledger.wasPosted(keycode, true, m_clock.monotonicNow());
    m_handler(input);
}

bool X11InputWatch::pointerIsOnOwnPanel()
{
    const QPoint pointer = QCursor::pos();
    const auto windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [pointer](QWindow *window) {
        // Our panels are told by their refusal of the focus, so a click on an ordinary window of
        // ours does not count. The pointer is read when the event is handled, which may be
        // slightly after the click.
        return window->isVisible() && window->flags().testFlag(Qt::WindowDoesNotAcceptFocus)
            && window->geometry().contains(pointer);
    });
}

} // namespace vrell
