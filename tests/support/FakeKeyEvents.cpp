#include "FakeKeyEvents.h"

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

} // namespace vrell::testing
