/*
 * Imitates the keyboard path: a listener fed by hand, a poster that records, and a text field that
 * applies keys to a string. Posting and arriving are separate steps. With holdsDelivery set, the
 * field queues its edits and the poster its delivery callbacks until deliver(); otherwise they
 * take effect at once.
 */
#include "FakeKeyEvents.h"

#include "Keys/KeyVocabulary.h"
#include "Platform/Pasteboard.h"
#include "TextUtilities.h"

#include <algorithm>

namespace vrell::testing {

bool FakeKeyEventSource::install(KeyListenMode mode, Handler handler)
{
    // Recorded even when the mode is refused; a refusal also leaves an earlier handler in place.
    installAttempts.append(mode);
    const bool works = mode == KeyListenMode::ListenOnly ? listenOnlyWorks : passThroughWorks;
    if (works)
        m_handler = std::move(handler);
    return works;
}

void FakeKeyEventSource::remove()
{
    m_handler = nullptr;
}

bool FakeKeyEventSource::reenable()
{
    if (reenableWorks)
        enabled = true;
    // Also needs a handler: with none installed the answer is false even when `enabled` was just
    // set.
    return isEnabled();
}

void FakeKeyEventSource::deliver(const KeyEvent &event)
{
    if (m_handler)
        m_handler(event);
}

bool FakeKeyEventPoster::postKeystroke(quint16 macKeyCode, quint64 modifiers)
{
    keystrokes.append({macKeyCode, modifiers});
    return true;
}

bool FakeKeyEventPoster::postText(const QString &text)
{
    texts.append(text);
    return true;
}

void FakeKeyEventPoster::whenDelivered(QObject *context, std::function<void()> done)
{
    if (holdsDelivery)
        m_undelivered.append({context, std::move(done)});
    else
        done();
}

void FakeKeyEventPoster::deliver()
{
    // The list is emptied first, so a callback that queues another one leaves it for the next
    // deliver(). Those whose context has been destroyed are dropped.
    for (const auto &[context, done] : std::exchange(m_undelivered, {})) {
        if (context)
            done();
    }
}

bool FakeTextField::postKeystroke(quint16 macKeyCode, quint64 modifiers)
{
    ++keysPosted;
    if (macKeyCode == KeyCode::Delete && modifiers == 0) {
        arrive([this] {
            if (!takeSelection()) {
                const QStringList characters = Text::graphemeClusters(text);
                // Chops a whole grapheme cluster, so an emoji of two UTF-16 units goes with one
                // Delete.
                if (!characters.isEmpty())
                    text.chop(characters.last().size());
            }
        });
        return true;
    }
    if (macKeyCode == KeyCode::LeftArrow && modifiers == ModifierFlag::Shift) {
        arrive([this] { selected = std::min(selected + 1, Text::graphemeCount(text)); });
        return true;
    }
    if (macKeyCode == KeyCode::V && modifiers == ModifierFlag::Control) {
        // The field reads the clipboard as the keystroke arrives.
        arrive([this] {
            ++pastes;
            // Happens before the clipboard is looked at, so a paste with nothing on it still
            // removes the selection.
            takeSelection();
            const PasteboardContents contents = m_pasteboard.contents();
            if (!contents.items.isEmpty())
                text += QString::fromUtf8(contents.items.first().value(QStringLiteral("text/plain")));
        });
        return true;
    }
    return false;
}

bool FakeTextField::postText(const QString &text)
{
    ++keysPosted;
    bool complete = true;
    QString typed;
    // The layout is consulted when the text is posted, not when it arrives. With "b" missing,
    // "abc" types "ac" and the result is false.
    for (const QString &character : Text::graphemeClusters(text)) {
        if (canType(character))
            typed += character;
        else
            complete = false;
    }
    arrive([this, typed] {
        // Text of which nothing could be typed leaves the selection alone.
        if (!typed.isEmpty())
            takeSelection();
        this->text += typed;
    });
    return complete;
}

bool FakeTextField::takeSelection()
{
    if (selected == 0)
        return false;
    const QStringList characters = Text::graphemeClusters(text);
    // Counts in grapheme clusters from the end and clears the selection: "hello" with 2 selected
    // becomes "hel".
    text = characters.mid(0, characters.size() - std::exchange(selected, 0)).join(QString());
    return true;
}

void FakeTextField::arrive(std::function<void()> key)
{
    // Clearing holdsDelivery does not send on what is queued; a key posted then overtakes it until
    // deliver() is called.
    if (holdsDelivery)
        m_onTheirWay.append(std::move(key));
    else
        key();
}

TextEditOutcome FakeTextField::rewriteBeforeCaret(const QString &shown, const QString &wanted)
{
    // The caret is taken to be at the end of the text. With "say teh", replacing "teh" by "the"
    // gives "say the"; the edit skips the queue and is not counted in keysPosted.
    if (!text.endsWith(shown))
        return TextEditOutcome::notShown;
    text = text.left(text.size() - shown.size()) + wanted;
    return TextEditOutcome::done;
}

void FakeTextField::whenDelivered(QObject *context, std::function<void()> done)
{
    // Told once the keys before it have arrived.
    arrive([context = QPointer<QObject>(context), done = std::move(done)] {
        if (context)
            done();
    });
}

void FakeTextField::deliver()
{
    // Taken out as a whole before running, so what a callback posts during a hold waits for the
    // next deliver().
    for (const auto &key : std::exchange(m_onTheirWay, {}))
        key();
}

} // namespace vrell::testing
