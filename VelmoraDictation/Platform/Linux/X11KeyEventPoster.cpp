/*
 * Sends keystrokes and text to the focused application as XTest key events, over a display
 * connection opened on first use. A request goes out at once unless earlier text still waits for
 * free keycodes; then it queues in m_waiting, and drain() works the queue off in order. Characters
 * the layout cannot type get spare keycodes, recorded in m_bound, and the restore timer later
 * frees these and calls drain() again. readMapping() has to run before bind(), because it also
 * sets the row width that bind() sends.
 */
#include "X11KeyEventPoster.h"

#include "Clock.h"
#include "Keys/KeyVocabulary.h"
#include "MacKeyCodes.h"
#include "Platform/SyntheticEventLedger.h"
#include "X11FocusPing.h"
#include "X11HeldModifiers.h"

#include <QPointer>
#include <QSet>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

namespace vrell {

namespace {

// Code points outside the handled ranges get the Unicode form, 0x01000000 plus the code point:
// U+00E9 stays 0xE9, while U+20AC becomes 0x010020AC.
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

// The keys down now on any of the session's keyboards.
QSet<quint32> keysDown(Display *display)
{
    // The server answers with 256 bits, one per keycode: keycode 38 is bit 6 of byte 4.
    char keys[32] = {};
    XQueryKeymap(display, keys);
    QSet<quint32> down;
    for (quint32 keycode = 0; keycode < 256; ++keycode) {
        if ((keys[keycode / 8] & (1 << (keycode % 8))) != 0)
            down.insert(keycode);
    }
    return down;
}

} // namespace

// The held-modifier helper sends its releases and presses through fakeKey(), so they are entered
// in the ledger like every other key posted here.
X11KeyEventPoster::X11KeyEventPoster(SyntheticEventLedger &ledger, const Clock &clock)
    : m_ledger(ledger)
    , m_clock(clock)
    , m_heldModifiers([this](quint32 keycode, bool isPress) { fakeKey(keycode, isPress); })
{
    m_restoreTimer.setSingleShot(true);
    m_restoreTimer.setInterval(restoreDelay);
    QObject::connect(&m_restoreTimer, &QTimer::timeout, [this] { restoreMappingOnceRead(); });
}

X11KeyEventPoster::~X11KeyEventPoster()
{
    // The keyboard mapping belongs to the server and outlives our connection, so bindings left in
    // place would stay for all clients. There is no waiting for a ping here.
    if (display())
        restoreMapping();
}

bool X11KeyEventPoster::canPost() const
{
    // Opening is put off until somebody asks, so this const query may have to make the connection
    // itself.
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
    // The connection is kept only once XTest has answered, so a non-null display() means that keys
    // can be faked.
    if (!XTestQueryExtension(connection.display(), &event, &error, &major, &minor))
        return false;
    m_connection = std::move(connection);
    m_ping = std::make_unique<X11FocusPing>();
    return true;
}

void X11KeyEventPoster::fakeKey(quint32 keycode, bool isPress)
{
    // The ledger has to know of the key before the server does, or our own listener could meet the
    // event first and take it for the user's.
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
    case KeyCode::Help:
        return XKeysymToKeycode(display(), XK_Insert);
    default:
        // Zero stands for "no key" throughout this class; X keycodes start at 8, so it cannot
        // collide with a real one.
        return MacKeyCodes::toX11(macKeyCode).value_or(0);
    }
}

bool X11KeyEventPoster::postKeystroke(quint16 macKeyCode, quint64 modifiers)
{
    if (!open())
        return false;
    // An empty queue lets the key out at once; otherwise it has to stay behind the text that was
    // posted before it.
    if (m_waiting.isEmpty())
        return type(Keystroke{macKeyCode, modifiers});
    // drain() ignores the result of type(), so a key without a keycode is turned down now, while
    // the caller can still be told.
    if (keycodeForPosting(macKeyCode) == 0)
        return false;
    m_waiting.append(Keystroke{macKeyCode, modifiers});
    return true;
}

quint32 X11KeyEventPoster::keycodeBesideHeldKeys(quint32 keycode)
{
    if (!keysDown(display()).contains(keycode))
        return keycode;
    // Group 0, level 0 is the key's plain meaning, which is what the spare keycode will carry.
    const KeySym keysym = XkbKeycodeToKeysym(display(), ::KeyCode(keycode), 0, 0);
    // A spare keycode that already carries this keysym is used again, which saves a mapping change
    // and a keycode.
    for (auto bound = m_bound.constBegin(); bound != m_bound.constEnd(); ++bound) {
        if (bound.value() == keysym)
            return bound.key();
    }
    const QList<quint32> spare = readMapping().spareKeycodes;
    if (keysym == NoSymbol || spare.isEmpty())
        return keycode;
    bind({{spare.first(), keysym}});
    m_bound.insert(spare.first(), keysym);
    // Starting the timer again restarts its full delay, so the binding lasts until typing has
    // paused.
    m_restoreTimer.start();
    return spare.first();
}

bool X11KeyEventPoster::type(const Keystroke &keystroke)
{
    const quint32 layoutKeycode = keycodeForPosting(keystroke.macKeyCode);
    if (layoutKeycode == 0)
        return false;
    // All modifier keycodes are looked up before any key moves, so a modifier missing from the
    // layout fails the keystroke without leaving anything half pressed.
    QList<quint32> modifierKeycodes;
    const std::pair<quint64, KeySym> modifierKeys[] = {
        {ModifierFlag::Control, XK_Control_L},
        {ModifierFlag::Shift, XK_Shift_L},
        {ModifierFlag::Option, XK_Alt_L},
        {ModifierFlag::Command, XK_Super_L},
    };
    for (const auto &[flag, keysym] : modifierKeys) {
        if (keystroke.modifiers & flag) {
            const quint32 modifierKeycode = XKeysymToKeycode(display(), keysym);
            if (modifierKeycode == 0)
                return false;
            modifierKeycodes.append(modifierKeycode);
        }
    }
    m_heldModifiers.release(display());
    // Asked once the held modifiers are up: what is still down is a key
    // the user holds.
    const quint32 keycode = keycodeBesideHeldKeys(layoutKeycode);
    // Modifiers go down in table order and come up in reverse, so Control+Shift+V is Control,
    // Shift, V down, then V, Shift, Control up.
    for (quint32 modifierKeycode : modifierKeycodes)
        fakeKey(modifierKeycode, true);
    fakeKey(keycode, true);
    fakeKey(keycode, false);
    for (auto it = modifierKeycodes.crbegin(); it != modifierKeycodes.crend(); ++it)
        fakeKey(*it, false);
    m_heldModifiers.pressAgain(display());
    XSync(display(), False);
    // restoreMappingOnceRead() compares this count to notice keys posted while its ping was under
    // way.
    ++m_postedBatches;
    return true;
}

X11KeyEventPoster::Mapping X11KeyEventPoster::readMapping()
{
    Mapping mapping;
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(display(), &minKeycode, &maxKeycode);
    int perKeycode = 0;
    KeySym *keysyms = XGetKeyboardMapping(display(), ::KeyCode(minKeycode), maxKeycode - minKeycode + 1, &perKeycode);
    // Without a reply the mapping stays empty: no layout keys and no spare keycodes.
    if (!keysyms)
        return mapping;
    m_keysymsPerKeycode = perKeycode;
    // The first two columns are the first group's plain and shifted levels:
    // usable while nothing else changes what a key means.
    XkbStateRec state{};
    // Only locked and latched state counts. A Shift that the user merely holds does not matter, as
    // held modifiers are released before the typing starts.
    const bool plainLevels = XkbGetState(display(), XkbUseCoreKbd, &state) == Success && state.group == 0
        && (state.locked_mods & (ShiftMask | LockMask)) == 0 && (state.latched_mods & ShiftMask) == 0;
    const QSet<quint32> held = keysDown(display());
    for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
        // Rows lie one after another from the lowest keycode: with minimum 8 and 7 keysyms per
        // key, keycode 38 starts at index 210.
        const KeySym *row = keysyms + (keycode - minKeycode) * perKeycode;
        // A keycode is spare only if every column is empty. Those we have bound are filled, so
        // they are not offered twice.
        if (std::all_of(row, row + perKeycode, [](KeySym keysym) { return keysym == NoSymbol; })) {
            mapping.spareKeycodes.append(quint32(keycode));
            continue;
        }
        // Bound keycodes are found through m_bound instead, and a key already down cannot be
        // pressed again, so neither counts as a layout key.
        if (!plainLevels || m_bound.contains(quint32(keycode)) || held.contains(quint32(keycode)))
            continue;
        for (int level = 0; level < std::min(perKeycode, 2); ++level) {
            const auto known = mapping.layoutKeys.constFind(row[level]);
            // The first key found for a keysym wins, except that a plain level replaces a shifted
            // one, which spares a Shift press.
            if (row[level] != NoSymbol && (known == mapping.layoutKeys.constEnd() || (known->shifted && level == 0)))
                mapping.layoutKeys.insert(row[level], {quint32(keycode), level == 1});
        }
    }
    XFree(keysyms);
    return mapping;
}

void X11KeyEventPoster::bind(const QHash<quint32, unsigned long> &bindings)
{
    // One request per run of neighbouring keycodes: every request makes each
    // client read the keyboard mapping again.
    QList<quint32> keycodes = bindings.keys();
    std::sort(keycodes.begin(), keycodes.end());
    const int width = std::max(m_keysymsPerKeycode, 1);
    // Keycodes 93, 97 and 98 make two requests: one for 93 alone and one for 97 and 98 together.
    for (qsizetype first = 0; first < keycodes.size();) {
        qsizetype end = first + 1;
        while (end < keycodes.size() && keycodes[end] == keycodes[end - 1] + 1)
            ++end;
        QList<KeySym> rows;
        // The keysym fills every column of its row, so neither Shift nor the active group changes
        // what the key means. Rows of NoSymbol make the keycode spare again.
        for (qsizetype index = first; index < end; ++index)
            rows.append(QList<KeySym>(width, bindings.value(keycodes[index])));
        XChangeKeyboardMapping(display(), int(keycodes[first]), width, rows.data(), int(end - first));
        first = end;
    }
}

bool X11KeyEventPoster::postText(const QString &text)
{
    if (!open())
        return false;
    std::u32string codePoints = text.toStdU32String();
    if (codePoints.empty())
        return false;
    m_waiting.append(std::move(codePoints));
    // More than one entry means earlier text is still waiting for keycodes; the drain() after the
    // bindings are undone will reach this one too.
    if (m_waiting.size() == 1)
        drain();
    return true;
}

void X11KeyEventPoster::drain()
{
    while (!m_waiting.isEmpty()) {
        if (const auto *keystroke = std::get_if<Keystroke>(&m_waiting.first())) {
            type(*keystroke);
            m_waiting.removeFirst();
            continue;
        }
        auto &text = std::get<std::u32string>(m_waiting.first());
        // This takes the typed characters off the front, so whatever remains needs keycodes that
        // are not free yet. It keeps its place at the head and holds back all later entries.
        type(text);
        if (!text.empty())
            break;
        m_waiting.removeFirst();
    }
    // Text is left over only when bindings of ours exist, so the timer is sure to run whenever
    // something waits.
    if (!m_bound.isEmpty())
        m_restoreTimer.start();
    if (m_waiting.isEmpty()) {
        // The list is emptied before the callbacks run, so one that posts more text and asks again
        // adds to a fresh list.
        for (std::function<void()> &read : std::exchange(m_afterWaiting, {}))
            whenRead(std::move(read));
    }
}

void X11KeyEventPoster::restoreMappingOnceRead()
{
    // The count is taken before the ping, so the answer can be matched against the keys that were
    // out at that moment.
    const quint64 posted = m_postedBatches;
    const auto restore = [this, posted] {
        // Keys typed meanwhile went out with these bindings: wait for another pause.
        if (m_postedBatches != posted) {
            m_restoreTimer.start();
            return;
        }
        restoreMapping();
        // The keycodes are spare again, so waiting text can go on from where it stopped.
        drain();
    };
    // When no ping can be sent there is no answer to wait for, and the pause already past has to
    // do.
    if (!m_ping->ask(restore))
        restore();
}

void X11KeyEventPoster::whenDelivered(QObject *context, std::function<void()> done)
{
    QPointer<QObject> guard(context);
    // A null guard alone could mean either no context or a destroyed one, so the flag records
    // which. A destroyed context drops the callback.
    whenRead([guard, guarded = context != nullptr, done = std::move(done)] {
        if (!guarded || guard)
            done();
    });
}

void X11KeyEventPoster::whenRead(std::function<void()> read)
{
    // A ping sent now would be answered before the waiting text is even typed, so the request is
    // held until drain() empties the queue.
    if (!m_waiting.isEmpty()) {
        m_afterWaiting.append(std::move(read));
        return;
    }
    // No ping object exists until open() has succeeded; nothing has been posted then, and the
    // callback runs right away.
    if (!m_ping || !m_ping->ask(read))
        read();
}

void X11KeyEventPoster::type(std::u32string &text)
{
    const Mapping mapping = readMapping();
    QList<quint32> free = mapping.spareKeycodes;
    // Looking up by keysym lets repeated characters share a keycode: "a€€", with only "a" on the
    // layout, takes one spare keycode and gives three strokes.
    QHash<unsigned long, quint32> keycodeOfKeysym;
    for (auto bound = m_bound.constBegin(); bound != m_bound.constEnd(); ++bound)
        keycodeOfKeysym.insert(bound.value(), bound.key());

    QHash<quint32, unsigned long> bindings;
    QList<LayoutKey> strokes;
    std::size_t done = 0;
    for (; done < text.size(); ++done) {
        const unsigned long keysym = keysymForCodePoint(text[done]);
        if (const auto key = mapping.layoutKeys.constFind(keysym); key != mapping.layoutKeys.constEnd()) {
            strokes.append(*key);
            continue;
        }
        if (const auto known = keycodeOfKeysym.constFind(keysym); known != keycodeOfKeysym.constEnd()) {
            strokes.append({*known, false});
            continue;
        }
        if (free.isEmpty()) {
            // Once our bindings are undone more keycodes are free; a layout
            // without any spare keycode cannot type this character at all.
            if (!m_bound.isEmpty() || !bindings.isEmpty())
                break;
            // The character is skipped but still counted as done, so it is erased with the typed
            // ones and cannot block the queue.
            continue;
        }
        const quint32 keycode = free.takeFirst();
        bindings.insert(keycode, keysym);
        keycodeOfKeysym.insert(keysym, keycode);
        strokes.append({keycode, false});
    }
    text.erase(0, done);
    if (!bindings.isEmpty()) {
        // The new meanings must reach the server before the first key that relies on them, and one
        // call covers the whole run.
        bind(bindings);
        m_bound.insert(bindings);
    }
    if (strokes.isEmpty()) {
        XSync(display(), False);
        return;
    }
    const quint32 shift = XKeysymToKeycode(display(), XK_Shift_L);
    m_heldModifiers.release(display());
    for (const LayoutKey &stroke : std::as_const(strokes)) {
        if (stroke.shifted)
            fakeKey(shift, true);
        fakeKey(stroke.keycode, true);
        fakeKey(stroke.keycode, false);
        if (stroke.shifted)
            fakeKey(shift, false);
    }
    m_heldModifiers.pressAgain(display());
    XSync(display(), False);
    ++m_postedBatches;
}

void X11KeyEventPoster::restoreMapping()
{
    m_restoreTimer.stop();
    if (!display() || m_bound.isEmpty())
        return;
    QHash<quint32, unsigned long> unbound;
    for (auto bound = m_bound.constBegin(); bound != m_bound.constEnd(); ++bound)
        unbound.insert(bound.key(), NoSymbol);
    // Giving the rows back as NoSymbol is what lets the next readMapping() list these keycodes as
    // spare.
    bind(unbound);
    m_bound.clear();
    XSync(display(), False);
}

} // namespace vrell
