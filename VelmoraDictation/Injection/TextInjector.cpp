#include "TextInjector.h"

#include "Platform/KeyEventPoster.h"
#include "Platform/Workspace.h"

#include <QTimer>

namespace vrell {

TextInjector::TextInjector(Pasteboard &pasteboard, KeyEventPoster &poster, const Workspace &workspace,
                           Scheduler scheduleRestore, QObject *parent)
    : QObject(parent)
    , m_pasteboard(pasteboard)
    , m_poster(poster)
    , m_workspace(workspace)
    , m_scheduleRestore(std::move(scheduleRestore))
    , m_alive(std::make_shared<TextInjector *>(this))
{
    if (!m_scheduleRestore) {
        m_scheduleRestore = [this](std::function<void()> work) {
            QTimer::singleShot(restoreDelay, this, std::move(work));
        };
    }
}

TextInjector::~TextInjector()
{
    *m_alive = nullptr;
}

void TextInjector::inject(const QString &text, std::function<bool()> shouldInject, std::function<void(bool)> didInject,
                          std::function<void()> completion)
{
    m_pending.enqueue({text, std::move(shouldInject), std::move(didInject), std::move(completion)});
    injectNext();
}

void TextInjector::injectNext()
{
    while (!m_isInjecting && !m_pending.isEmpty()) {
        Request request = m_pending.dequeue();
        if (request.shouldInject && !request.shouldInject()) {
            if (request.didInject)
                request.didInject(false);
            if (request.completion)
                request.completion();
            continue;
        }
        m_isInjecting = true;
        const PasteboardContents saved = snapshot();
        const PasteChord chord = pasteChord();
        m_pasteboard.setPlainText(request.text);
        const qint64 changeCount = m_pasteboard.changeCount();
        if (chord.selection == PasteChord::Selection::Primary)
            m_pasteboard.setPrimarySelection(request.text);
        const bool posted = m_poster.postKeystroke(chord.keyCode, chord.modifiers);
        if (request.didInject)
            request.didInject(posted);
        m_scheduleRestore([alive = std::weak_ptr(m_alive), changeCount, saved, completion = request.completion] {
            const auto owner = alive.lock();
            TextInjector *injector = owner ? *owner : nullptr;
            if (!injector)
                return;
            // A newer writer's contents win over our saved ones.
            if (injector->m_pasteboard.changeCount() == changeCount)
                injector->restore(saved);
            injector->m_isInjecting = false;
            if (completion)
                completion();
            injector->injectNext();
        });
    }
}

PasteChord TextInjector::pasteChord() const
{
    const auto application = m_workspace.frontmostApplication();
    return PasteChord::forWindowClass(application ? application->windowClass : QString());
}

} // namespace vrell
