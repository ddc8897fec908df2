#include "X11KeyEventPoster.h"

#include "Clock.h"
#include "Keys/KeyVocabulary.h"
#include "MacKeyCodes.h"
#include "Platform/SyntheticEventLedger.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vrell {

namespace {

unsigned long keysymForCodePoint(char32_t codePoint)
{
    if (codePoint == '\n')
        return XK_Return;
    if (codePoint == '\t')
        return XK_Tab;
    // Latin-1 keysyms equal their code points; everything else has a Unicode keysym.
    if ((codePoint >= 0x20 && codePoint <= 0x7E) || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return codePoint;
    return 0x01000000 | codePoint;
}

} // namespace

X11KeyEventPoster::X11KeyEventPoster(SyntheticEventLedger &ledger, const Clock &clock)
    : m_ledger(ledger)
    , m_clock(clock)
{
    m_restoreTimer.setSingleShot(true);
    m_restoreTimer.setInterval(restoreDelay);
    QObject::connect(&m_restoreTimer, &QTimer::timeout, [this] { restoreMapping(); });
}

X11KeyEventPoster::~X11KeyEventPoster()
{
    if (display())
        restoreMapping();
}

bool X11KeyEventPoster::canPost() const
{
    return const_cast<X11KeyEventPoster *>(this)->open();
}

bool X11KeyEventPoster::open()
{
    if (display())
        return true;
    X11Connection connection = X11Connection::openInSession();
    if (!connection)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(connection.display(), &event, &error, &major, &minor))
        return false;
    m_connection = std::move(connection);
    return true;
}

void X11KeyEventPoster::fakeKey(quint32 keycode, bool isPress)
{
    m_ledger.expect(keycode, isPress, m_clock.monotonicNow());
    XTestFakeKeyEvent(display(), keycode, isPress ? True : False, CurrentTime);
}

quint32 X11KeyEventPoster::keycodeForPosting(quint16 macKeyCode) const
{
    // Keys posted for their meaning follow the layout, so Control+V pastes on Dvorak too.
    switch (macKeyCode) {
    case KeyCode::V:
        return XKeysymToKeycode(display(), XK_v);
    case KeyCode::Delete:
        return XKeysymToKeycode(display(), XK_BackSpace);
    default:
        return MacKeyCodes::toX11(macKeyCode).value_or(0);
    }
}

bool X11KeyEventPoster::postKeystroke(quint16 macKeyCode, quint64 modifiers)
{
    if (!open())
        return false;
    const quint32 keycode = keycodeForPosting(macKeyCode);
    if (keycode == 0)
        return false;
    QList<quint32> modifierKeycodes;
    const std::pair<quint64, KeySym> modifierKeys[] = {
        {ModifierFlag::Control, XK_Control_L},
        {ModifierFlag::Shift, XK_Shift_L},
        {ModifierFlag::Option, XK_Alt_L},
        {ModifierFlag::Command, XK_Super_L},
    };
    for (const auto &[flag, keysym] : modifierKeys) {
        if (modifiers & flag) {
            const quint32 modifierKeycode = XKeysymToKeycode(display(), keysym);
            if (modifierKeycode == 0)
                return false;
            modifierKeycodes.append(modifierKeycode);
        }
    }
    for (quint32 modifierKeycode : modifierKeycodes)
        fakeKey(modifierKeycode, true);
    fakeKey(keycode, true);
    fakeKey(keycode, false);
    for (auto it = modifierKeycodes.crbegin(); it != modifierKeycodes.crend(); ++it)
        fakeKey(*it, false);
    XSync(display(), False);
    return true;
}

QList<quint32> X11KeyEventPoster::spareKeycodes() const
{
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(display(), &minKeycode, &maxKeycode);
    int perKeycode = 0;
    KeySym *keysyms = XGetKeyboardMapping(display(), ::KeyCode(minKeycode), maxKeycode - minKeycode + 1, &perKeycode);
    QList<quint32> spare;
    if (!keysyms)
        return spare;
    const_cast<X11KeyEventPoster *>(this)->m_keysymsPerKeycode = perKeycode;
    for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
        const KeySym *row = keysyms + (keycode - minKeycode) * perKeycode;
        if (std::all_of(row, row + perKeycode, [](KeySym keysym) { return keysym == NoSymbol; }))
            spare.append(quint32(keycode));
    }
    XFree(keysyms);
    return spare;
}

void X11KeyEventPoster::bind(quint32 keycode, unsigned long keysym)
{
    QList<KeySym> row(qMax(m_keysymsPerKeycode, 1), keysym);
    XChangeKeyboardMapping(display(), int(keycode), int(row.size()), row.data(), 1);
}

bool X11KeyEventPoster::postText(const QString &text)
{
    if (!open())
        return false;
    QList<quint32> free = spareKeycodes();
    for (auto bound = m_bound.constBegin(); bound != m_bound.constEnd(); ++bound)
        free.removeAll(bound.key());
    // Prefer keycodes we bound earlier ourselves (they are not "spare" now).
    QHash<unsigned long, quint32> keycodeOfKeysym;
    for (auto bound = m_bound.constBegin(); bound != m_bound.constEnd(); ++bound)
        keycodeOfKeysym.insert(bound.value(), bound.key());

    QList<quint32> sequence;
    bool posted = false;
    auto flush = [&] {
        XSync(display(), False);
        for (quint32 keycode : std::as_const(sequence)) {
            fakeKey(keycode, true);
            fakeKey(keycode, false);
        }
        XSync(display(), False);
        posted = posted || !sequence.isEmpty();
        sequence.clear();
    };
    for (char32_t codePoint : text.toUcs4()) {
        const unsigned long keysym = keysymForCodePoint(codePoint);
        auto known = keycodeOfKeysym.constFind(keysym);
        if (known == keycodeOfKeysym.constEnd()) {
            if (free.isEmpty()) {
                // Every spare keycode holds a character still to be typed: type
                // those first, then rebind them.
                flush();
                restoreMapping();
                keycodeOfKeysym.clear();
                free = spareKeycodes();
                if (free.isEmpty())
                    return posted;
            }
            const quint32 keycode = free.takeFirst();
            bind(keycode, keysym);
            m_bound.insert(keycode, keysym);
            known = keycodeOfKeysym.insert(keysym, keycode);
        }
        sequence.append(*known);
    }
    flush();
    m_restoreTimer.start();
    return posted;
}

void X11KeyEventPoster::restoreMapping()
{
    m_restoreTimer.stop();
    if (!display() || m_bound.isEmpty())
        return;
    for (auto bound = m_bound.constBegin(); bound != m_bound.constEnd(); ++bound)
        bind(bound.key(), NoSymbol);
    m_bound.clear();
    XSync(display(), False);
}

} // namespace vrell
