#include "FakeKeyEvents.h"

#include "Keys/KeyVocabulary.h"
#include "Platform/Pasteboard.h"
#include "TextUtilities.h"

namespace vrell::testing {

bool FakeKeyEventSource::install(KeyListenMode mode, Handler handler)
{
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
    for (const auto &[context, done] : std::exchange(m_undelivered, {})) {
        if (context)
            done();
    }
}

bool FakeTextField::postKeystroke(quint16 macKeyCode, quint64 modifiers)
{
    if (macKeyCode == KeyCode::Delete && modifiers == 0) {
        const QStringList characters = Text::graphemeClusters(text);
        if (!characters.isEmpty())
            text.chop(characters.last().size());
        return true;
    }
    if (macKeyCode == KeyCode::V && modifiers == ModifierFlag::Control) {
        const PasteboardContents contents = m_pasteboard.contents();
        if (!contents.items.isEmpty())
            text += QString::fromUtf8(contents.items.first().value(QStringLiteral("text/plain")));
        return true;
    }
    return false;
}

bool FakeTextField::postText(const QString &text)
{
    bool complete = true;
    for (const QString &character : Text::graphemeClusters(text)) {
        if (canType(character))
            this->text += character;
        else
            complete = false;
    }
    return complete;
}

} // namespace vrell::testing
