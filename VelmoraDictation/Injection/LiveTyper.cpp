#include "LiveTyper.h"

#include "Keys/KeyVocabulary.h"
#include "Platform/KeyEventPoster.h"
#include "TextInjector.h"
#include "TextUtilities.h"

#include <QTimer>

namespace vrell {

namespace {

// `text` without its last `count` characters.
QString withoutLast(const QString &text, qsizetype count)
{
    const QStringList characters = Text::graphemeClusters(text);
    return characters.mid(0, characters.size() - count).join(QString());
}

} // namespace

TypedTextDiff TypedTextDiff::from(const QString &typed, const QString &text)
{
    const QStringList old = Text::graphemeClusters(typed);
    const QStringList now = Text::graphemeClusters(text);
    qsizetype common = 0;
    while (common < old.size() && common < now.size() && Text::nfcEqual(old[common], now[common]))
        ++common;
    return {old.size() - common, now.mid(common).join(QString())};
}

LiveTyper::LiveTyper(KeyEventPoster &poster, TextInjector &injector)
    : m_poster(poster)
    , m_injector(injector)
    , m_alive(std::make_shared<LiveTyper *>(this))
{
}

LiveTyper::~LiveTyper()
{
    *m_alive = nullptr;
    endTyping();
}

void LiveTyper::apply(const QString &text)
{
    if (isFrozen || text == typed)
        return;
    typed = text;
    send();
}

void LiveTyper::eraseAll()
{
    if (isFrozen || typed.isEmpty())
        return;
    typed.clear();
    // Keys sent are on their way, in order, and the deletions follow them;
    // a paste not yet posted is dropped and never arrives.
    ++m_generation;
    m_isWaiting = false;
    if (m_beforePaste)
        m_placed = *std::exchange(m_beforePaste, std::nullopt);
    postDeletes(Text::graphemeCount(m_placed));
    m_placed.clear();
}

void LiveTyper::complete(const QString &text, std::function<void(bool)> done)
{
    if (isFrozen) {
        done(false);
        return;
    }
    dropUnsent();
    const bool wasBehind = m_droppedUnsent;
    typed = text;
    m_completion = Completion{std::move(done), wasBehind};
    // What follows a paste waits until the destination has read it; the
    // destination is checked again before anything more goes.
    if (!m_pasteBeingRead)
        send();
}

void LiveTyper::dropUnsent()
{
    if (isFrozen)
        return;
    if (m_beforePaste) {
        // Still waiting at the injector: it is skipped and never arrives.
        ++m_generation;
        m_isWaiting = false;
        m_placed = *std::exchange(m_beforePaste, std::nullopt);
    }
    m_droppedUnsent = m_droppedUnsent || m_placed != typed;
    typed = m_placed;
}

void LiveTyper::freeze()
{
    isFrozen = true;
    ++m_generation;
    m_isWaiting = false;
    endTyping();
    finishCompletion(false);
}

void LiveTyper::reset()
{
    ++m_generation;
    typed.clear();
    m_placed.clear();
    m_beforePaste.reset();
    m_completion.reset();
    m_isWaiting = false;
    m_pasteBeingRead = false;
    m_droppedUnsent = false;
    m_selected = 0;
    isFrozen = false;
    endTyping();
}

void LiveTyper::send()
{
    // Callbacks that come at once come back here; the loop picks up after them.
    if (m_isSending)
        return;
    m_isSending = true;
    while (!isFrozen && !m_isWaiting) {
        if (m_completion) {
            if (!sendCompletionStep())
                break;
            continue;
        }
        if (m_placed == typed || !destinationHolds())
            break;
        sendNextStep();
    }
    m_isSending = false;
}

bool LiveTyper::destinationHolds()
{
    if (!mayContinue || mayContinue())
        return true;
    freeze();
    return false;
}

void LiveTyper::sendNextStep()
{
    // Always towards the newest text: revisions that came meanwhile cost nothing.
    const TypedTextDiff diff = TypedTextDiff::from(m_placed, typed);
    if (diff.deleteCount > 0) {
        postDeletes(1);
        m_placed = withoutLast(m_placed, 1);
        waitForDelivery();
        return;
    }
    const QList<TextRun> insertion = layoutRuns(diff.insertion);
    if (!insertion.first().pasted) {
        const QString chunk = chunks(insertion.first().text).first();
        typeChunk(chunk);
        m_placed += chunk;
        waitForDelivery();
        return;
    }
    // From the first character the layout lacks, the rest of this version
    // goes as one paste: each paste keeps what follows waiting for its delay.
    paste(diff.insertion, false);
}

bool LiveTyper::sendCompletionStep()
{
    // Everything sent before has been taken: the loop runs only then. The
    // words are in place once a paste of them has also been read: until
    // then a click elsewhere can still keep it from the field.
    if (m_placed == typed) {
        if (!m_pasteBeingRead)
            finishCompletion(true);
        return false;
    }
    if (!destinationHolds())
        return false;
    if (m_selected == 0 && m_completion->mayRewriteInPlace && rewriteInPlace && rewriteStep())
        return true;
    const TypedTextDiff diff = TypedTextDiff::from(m_placed, typed);
    if (diff.deleteCount > 0) {
        // Keys reach wherever the user is by then: the stale end is first
        // selected, which changes no text, then replaced by one keystroke,
        // so the field never holds less than it did when the words ended. A
        // terminal has no such selection: there it is deleted a key at a time.
        if (m_selected == 0 && !m_injector.pasteChord().selectsWithShiftArrows) {
            postDeletes(1);
            m_placed = withoutLast(m_placed, 1);
            waitForDelivery();
        } else if (m_selected == 0) {
            postSelection(diff.deleteCount);
            m_selected = diff.deleteCount;
            waitForDelivery();
        } else if (diff.insertion.isEmpty()) {
            postDeletes(1);
            m_placed = withoutLast(m_placed, std::exchange(m_selected, 0));
            waitForDelivery();
        } else {
            paste(diff.insertion, true);
        }
        return true;
    }
    const QList<TextRun> insertion = layoutRuns(diff.insertion);
    // A typing that pastes already ends with one paste: one keystroke on its
    // way, where typed characters would be several, as the user turns away.
    if (!m_completion->wasBehind && !m_holdsClipboard && insertion.size() == 1 && !insertion.first().pasted) {
        const QString chunk = chunks(diff.insertion).first();
        typeChunk(chunk);
        m_placed += chunk;
        waitForDelivery();
        return true;
    }
    // Behind the speaker, or with characters the layout lacks, the rest
    // arrives at once as one paste.
    paste(diff.insertion, true);
    return true;
}

bool LiveTyper::rewriteStep()
{
    switch (rewriteInPlace(m_placed, typed)) {
    case TextEditOutcome::done:
        m_placed = typed;
        return true;
    case TextEditOutcome::notShown:
        // What was sent is still on its way into the field.
        if (m_completion->fieldLooksLeft-- > 0) {
            m_isWaiting = true;
            QTimer::singleShot(fieldLookInterval, resumption());
            return true;
        }
        break;
    case TextEditOutcome::failed:
        freeze();
        return true;
    case TextEditOutcome::unavailable:
        break;
    }
    m_completion->mayRewriteInPlace = false;
    return false;
}

void LiveTyper::finishCompletion(bool placed)
{
    if (m_completion)
        std::exchange(m_completion, std::nullopt)->done(placed);
}

void LiveTyper::waitForDelivery()
{
    m_isWaiting = true;
    m_poster.whenDelivered(&m_injector, resumption());
}

std::function<void()> LiveTyper::resumption()
{
    return [typer = typerFor(m_generation)] {
        if (LiveTyper *live = typer()) {
            live->m_isWaiting = false;
            live->send();
        }
    };
}

std::function<LiveTyper *()> LiveTyper::typerFor(quint64 generation) const
{
    return [alive = std::weak_ptr(m_alive), generation]() -> LiveTyper * {
        const auto owner = alive.lock();
        LiveTyper *typer = owner ? *owner : nullptr;
        return typer && typer->m_generation == generation ? typer : nullptr;
    };
}

void LiveTyper::paste(const QString &text, bool completing)
{
    m_isWaiting = true;
    m_beforePaste = m_placed;
    // Pasted over the selection, the text replaces it.
    m_placed = withoutLast(m_placed, m_selected) + text;
    if (!std::exchange(m_holdsClipboard, true))
        m_injector.holdClipboard();
    const auto typerFor = this->typerFor(m_generation);
    m_injector.inject(
        text,
        [typerFor] {
            LiveTyper *typer = typerFor();
            return typer && !typer->isFrozen && typer->destinationHolds();
        },
        [typerFor, completing](bool posted) {
            LiveTyper *typer = typerFor();
            if (!typer)
                return;
            const QString before = *std::exchange(typer->m_beforePaste, std::nullopt);
            if (!posted) {
                // Nothing more is sent after what did not arrive; a selection stays as it is.
                typer->m_placed = before;
                typer->freeze();
                return;
            }
            typer->m_selected = 0;
            // Completing, the words are in place once the destination has
            // read them, where the clipboard tells that, else once the
            // desktop has taken the keystroke: nothing more goes after it.
            typer->m_pasteBeingRead = !completing || typer->m_injector.tellsReads();
            if (completing)
                typer->waitForDelivery();
        },
        // The destination has read the paste, or had time to.
        [typerFor, completing] {
            LiveTyper *typer = typerFor();
            if (!typer)
                return;
            typer->m_pasteBeingRead = false;
            if (!completing)
                typer->m_isWaiting = false;
            typer->send();
        });
}

QList<TextRun> LiveTyper::layoutRuns(const QString &text) const
{
    return runs(text, [this](const QString &character) { return m_poster.canType(character); });
}

void LiveTyper::endTyping()
{
    if (std::exchange(m_holdsClipboard, false))
        m_injector.releaseClipboard();
}

void LiveTyper::postDeletes(qsizetype count)
{
    for (qsizetype index = 0; index < count; ++index)
        m_poster.postKeystroke(KeyCode::Delete, 0);
}

void LiveTyper::postSelection(qsizetype count)
{
    // All at once, Shift held throughout: the fewer keys on their way, the
    // fewer moments a click elsewhere can meet.
    m_poster.postRepeatedKeystroke(KeyCode::LeftArrow, ModifierFlag::Shift, count);
}

void LiveTyper::typeChunk(const QString &text)
{
    m_poster.postText(text);
}

QStringList LiveTyper::chunks(const QString &text)
{
    QStringList chunks;
    QString current;
    for (const QString &character : Text::graphemeClusters(text)) {
        if (!current.isEmpty() && current.size() + character.size() > chunkLimit) {
            chunks.append(current);
            current.clear();
        }
        current += character;
    }
    if (!current.isEmpty())
        chunks.append(current);
    return chunks;
}

QList<TextRun> LiveTyper::runs(const QString &text, const std::function<bool(const QString &)> &canType)
{
    QList<TextRun> runs;
    for (const QString &character : Text::graphemeClusters(text)) {
        const bool pasted = !canType(character);
        if (runs.isEmpty() || runs.last().pasted != pasted)
            runs.append({QString(), pasted});
        runs.last().text += character;
    }
    return runs;
}

} // namespace vrell
