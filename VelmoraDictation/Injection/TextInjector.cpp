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
    m_pasteboard.observeChanges(this, [this] {
        // Our own paste and restore are no news.
        if (m_isPreparing && !m_isInjecting)
            prepareSnapshot();
    });
    m_pasteboard.observeTransfers(this, [this](qint64 changeCount) { pasteRead(changeCount); });
}

TextInjector::~TextInjector()
{
    *m_alive = nullptr;
    m_isPreparing = false;
    // Quitting or switching accounts must not leave the dictated text in
    // place of the user's clipboard.
    restoreUnlessChanged();
}

void TextInjector::inject(const QString &text, std::function<bool()> shouldInject, std::function<void(bool)> didInject,
                          std::function<void()> completion)
{
    m_pending.enqueue({text, std::move(shouldInject), std::move(didInject), std::move(completion)});
    injectNext();
}

void TextInjector::prepareSnapshot()
{
    m_isPreparing = true;
    if (!hasCurrentSnapshot() && m_readingAt != m_pasteboard.changeCount())
        readSnapshot();
}

bool TextInjector::hasCurrentSnapshot() const
{
    return m_snapshot && m_snapshot->changeCount == m_pasteboard.changeCount();
}

void TextInjector::readSnapshot()
{
    const qint64 changeCount = m_pasteboard.changeCount();
    const quint64 generation = ++m_readGeneration;
    m_readingAt = changeCount;
    m_pasteboard.readContents(
        snapshotDeadline,
        [alive = std::weak_ptr(m_alive), changeCount, generation](std::optional<PasteboardContents> contents) {
            const auto owner = alive.lock();
            TextInjector *injector = owner ? *owner : nullptr;
            if (!injector || injector->m_readGeneration != generation)
                return;
            injector->m_readingAt.reset();
            injector->m_snapshot = Saved{changeCount, std::move(contents)};
            injector->injectNext();
        });
}

void TextInjector::injectNext()
{
    // Callbacks and an immediate read or restore may come back here; the
    // loop below picks up whatever they changed.
    if (m_isRunningQueue)
        return;
    m_isRunningQueue = true;
    while (!m_isInjecting && !m_pending.isEmpty() && !waitsForRelease()) {
        // The head request waits for a snapshot of the clipboard as it is now;
        // the read's result resumes the queue.
        const bool continuing = continuesHold();
        if (!continuing && !hasCurrentSnapshot()) {
            if (m_readingAt != m_pasteboard.changeCount())
                readSnapshot();
            if (!hasCurrentSnapshot())
                break;
        }
        Request request = m_pending.dequeue();
        // A clipboard that could not be read whole in time (its owner slow
        // or hung) could not be put back after the paste: the text is not
        // delivered, and the user's clipboard stays as it is. The next
        // request reads it again. A paste that continues a hold pastes over
        // our own text and has the user's saved already.
        const bool unread = !continuing && !m_snapshot->contents;
        if (unread)
            m_snapshot.reset();
        if (unread || (request.shouldInject && !request.shouldInject())) {
            if (request.didInject)
                request.didInject(false);
            if (request.completion)
                request.completion();
            continue;
        }
        m_isInjecting = true;
        m_isPreparing = false;
        const PasteChord chord = pasteChord();
        if (!m_pasteboard.setPlainTextForActiveWindow(request.text)) {
            // A paste now would insert whatever the clipboard held before: the
            // text is not delivered, and the untouched clipboard needs no restore.
            m_isInjecting = false;
            if (request.didInject)
                request.didInject(false);
            if (request.completion)
                request.completion();
            continue;
        }
        if (continuing) {
            m_pendingRestore->changeCount = m_pasteboard.changeCount();
        } else {
            std::optional<PasteboardContents> saved = std::move(m_snapshot->contents);
            m_snapshot.reset();
            m_pendingRestore = Saved{m_pasteboard.changeCount(), std::move(saved)};
        }
        if (chord.selection == PasteChord::Selection::Primary)
            m_pasteboard.setPrimarySelectionForActiveWindow(request.text);
        const bool posted = m_poster.postKeystroke(chord.keyCode, chord.modifiers);
        // A read since the keystroke went out is most likely the
        // destination's. Held, nothing is restored as the paste ends, so it
        // ends once the destination has read it.
        m_awaitedRead.reset();
        if (posted)
            m_awaitedRead = m_pasteboard.changeCount();
        m_pasteWasRead = false;
        if (request.didInject)
            request.didInject(posted);
        // The delay counts from when the keystroke reaches the desktop: keys
        // posted before it may still be on their way, and restoring earlier
        // would paste the user's clipboard.
        m_poster.whenDelivered(this, [this, completion = request.completion] { settle(completion); });
    }
    m_isRunningQueue = false;
}

bool TextInjector::continuesHold() const
{
    // Unless someone else wrote the clipboard since: theirs is saved anew.
    return m_isHolding && m_pendingRestore && m_pendingRestore->changeCount == m_pasteboard.changeCount();
}

void TextInjector::settle(std::function<void()> completion)
{
    const quint64 paste = ++m_pastesSettled;
    m_settlingPaste = paste;
    m_settlingCompletion = std::move(completion);
    m_scheduleRestore([alive = std::weak_ptr(m_alive), paste] {
        const auto owner = alive.lock();
        if (TextInjector *injector = owner ? *owner : nullptr)
            injector->endPaste(paste);
    });
    if (m_pasteWasRead)
        endOnceInserted(paste);
}

void TextInjector::pasteRead(qint64 changeCount)
{
    if (m_awaitedRead != changeCount)
        return;
    m_awaitedRead.reset();
    m_pasteWasRead = true;
    if (m_settlingPaste)
        endOnceInserted(*m_settlingPaste);
}

void TextInjector::endOnceInserted(quint64 paste)
{
    QTimer::singleShot(readInsertedWithin, this, [this, paste] {
        // Let go of meanwhile, the paste restores the clipboard after its delay.
        if (m_isHolding)
            endPaste(paste);
    });
}

void TextInjector::whenPasteEnds(std::function<void(bool read)> told)
{
    if (m_isInjecting)
        m_pasteEndListeners.append(std::move(told));
    else
        told(m_pasteWasRead);
}

void TextInjector::endPaste(quint64 paste)
{
    if (m_settlingPaste != paste)
        return;
    m_settlingPaste.reset();
    m_awaitedRead.reset();
    const bool read = std::exchange(m_pasteWasRead, false);
    const std::function<void()> completion = std::exchange(m_settlingCompletion, {});
    // A held clipboard keeps our text until the hold ends.
    if (!m_isHolding)
        restoreUnlessChanged();
    m_isInjecting = false;
    if (completion)
        completion();
    for (const auto &told : std::exchange(m_pasteEndListeners, {}))
        told(read);
    injectNext();
}

void TextInjector::releaseClipboard()
{
    if (!std::exchange(m_isHolding, false) || m_isInjecting || !m_pendingRestore)
        return;
    // The last paste's keystroke may still be on its way into the
    // destination: the user's contents come back after the delay.
    m_isInjecting = true;
    settle({});
}

void TextInjector::setUserHoldsKeys(bool holds)
{
    m_userHoldsKeys = holds;
    if (!holds)
        injectNext();
}

bool TextInjector::waitsForRelease() const
{
    // The paste would reach the application with the held keys added
    // (Ctrl+Alt+V), and its own key releases would end the user's shortcut.
    return m_userHoldsKeys && !m_poster.typesBesideHeldKeys();
}

void TextInjector::restoreUnlessChanged()
{
    if (!m_pendingRestore)
        return;
    const Saved pending = std::move(*m_pendingRestore);
    m_pendingRestore.reset();
    // A newer writer's contents win over our saved ones.
    if (!pending.contents || m_pasteboard.changeCount() != pending.changeCount)
        return;
    restore(*pending.contents);
    // What we just wrote back is the clipboard as the next paste finds it.
    m_snapshot = Saved{m_pasteboard.changeCount(), pending.contents};
}

PasteChord TextInjector::pasteChord() const
{
    const auto application = m_workspace.frontmostApplication();
    return PasteChord::forWindowClass(application ? application->windowClass : QString());
}

} // namespace vrell
