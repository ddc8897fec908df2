#include "LiveTyper.h"

#include "Keys/KeyVocabulary.h"
#include "Platform/KeyEventPoster.h"
#include "TextInjector.h"
#include "TextUtilities.h"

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
    m_completion = Completion{std::move(done), m_droppedUnsent || m_placed != typed};
    typed = text;
    send();
}

void LiveTyper::dropUnsent()
{
    if (isFrozen)
        return;
    m_droppedUnsent = m_droppedUnsent || m_placed != typed;
    typed = m_placed;
}

void LiveTyper::freeze()
{
    isFrozen = true;
    ++m_generation;
    m_isWaiting = false;
    endTyping();
    if (m_completion)
        std::exchange(m_completion, std::nullopt)->done(false);
}

void LiveTyper::reset()
{
    ++m_generation;
    typed.clear();
    m_placed.clear();
    m_beforePaste.reset();
    m_completion.reset();
    m_isWaiting = false;
    m_droppedUnsent = false;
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
            sendCompletion(*std::exchange(m_completion, std::nullopt));
            continue;
        }
        if (m_placed == typed || !destinationHolds())
            break;
        sendNextRun();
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

void LiveTyper::sendNextRun()
{
    // Always towards the newest text: revisions that came meanwhile cost nothing.
    const TypedTextDiff diff = TypedTextDiff::from(m_placed, typed);
    postDeletes(diff.deleteCount);
    m_placed = withoutLast(m_placed, diff.deleteCount);
    const QList<TextRun> insertion = layoutRuns(diff.insertion);
    if (insertion.isEmpty() || !insertion.first().pasted) {
        if (!insertion.isEmpty()) {
            typeText(insertion.first().text);
            m_placed += insertion.first().text;
        }
        waitForDelivery();
        return;
    }
    // From the first character the layout lacks, the rest of this version
    // goes as one paste: each paste keeps what follows waiting for its delay.
    m_beforePaste = m_placed;
    m_placed += diff.insertion;
    paste(diff.insertion, [resume = resumption()](bool) { resume(); });
}

void LiveTyper::sendCompletion(Completion completion)
{
    if (!destinationHolds()) {
        completion.done(false);
        return;
    }
    const TypedTextDiff diff = TypedTextDiff::from(m_placed, typed);
    const QList<TextRun> insertion = layoutRuns(diff.insertion);
    postDeletes(diff.deleteCount);
    m_placed = typed;
    // The words are told delivered once they are all in place, whatever
    // has become of the typing meanwhile.
    const auto finished = [alive = std::weak_ptr(m_alive), generation = m_generation,
                           done = std::move(completion.done)](bool placed) {
        const auto owner = alive.lock();
        LiveTyper *typer = owner ? *owner : nullptr;
        if (typer && typer->m_generation == generation) {
            typer->m_isWaiting = false;
            typer->endTyping();
        }
        done(placed);
    };
    const bool typesTheRest = insertion.isEmpty()
        || (!completion.wasBehind && insertion.size() == 1 && !insertion.first().pasted);
    if (typesTheRest) {
        typeText(diff.insertion);
        m_isWaiting = true;
        m_poster.whenDelivered(&m_injector, [finished] { finished(true); });
        return;
    }
    // Behind the speaker, or with characters the layout lacks, the rest
    // arrives at once as one paste.
    m_beforePaste = withoutLast(typed, Text::graphemeCount(diff.insertion));
    paste(diff.insertion, finished);
}

void LiveTyper::waitForDelivery()
{
    m_isWaiting = true;
    m_poster.whenDelivered(&m_injector, resumption());
}

std::function<void()> LiveTyper::resumption()
{
    return [alive = std::weak_ptr(m_alive), generation = m_generation] {
        const auto owner = alive.lock();
        LiveTyper *typer = owner ? *owner : nullptr;
        if (!typer || typer->m_generation != generation)
            return;
        typer->m_isWaiting = false;
        typer->send();
    };
}

void LiveTyper::paste(const QString &text, std::function<void(bool)> finished)
{
    m_isWaiting = true;
    if (!std::exchange(m_holdsClipboard, true))
        m_injector.holdClipboard();
    const std::weak_ptr<LiveTyper *> alive = m_alive;
    const quint64 generation = m_generation;
    const auto posted = std::make_shared<bool>(false);
    m_injector.inject(
        text,
        [alive, generation] {
            const auto owner = alive.lock();
            LiveTyper *typer = owner ? *owner : nullptr;
            return typer && !typer->isFrozen && typer->m_generation == generation && typer->destinationHolds();
        },
        [alive, generation, posted](bool wasPosted) {
            *posted = wasPosted;
            const auto owner = alive.lock();
            LiveTyper *typer = owner ? *owner : nullptr;
            if (typer && typer->m_generation == generation)
                typer->m_beforePaste.reset();
        },
        // The destination has read the paste, or had time to.
        [posted, finished = std::move(finished)] { finished(*posted); });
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

void LiveTyper::typeText(const QString &text)
{
    for (const QString &chunk : chunks(text))
        m_poster.postText(chunk);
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
