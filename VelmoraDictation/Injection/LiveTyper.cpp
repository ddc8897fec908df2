#include "LiveTyper.h"

#include "Keys/KeyVocabulary.h"
#include "Platform/KeyEventPoster.h"
#include "TextInjector.h"
#include "TextUtilities.h"

namespace vrell {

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
}

void LiveTyper::apply(const QString &text)
{
    if (isFrozen || text == typed)
        return;
    const TypedTextDiff diff = TypedTextDiff::from(typed, text);
    const QList<TextRun> insertion = runs(diff.insertion,
                                          [this](const QString &character) { return m_poster.canType(character); });
    if (insertion.isEmpty())
        m_steps.enqueue({diff.deleteCount, {}});
    for (qsizetype index = 0; index < insertion.size(); ++index)
        m_steps.enqueue({index == 0 ? diff.deleteCount : 0, insertion[index]});
    typed = text;
    send();
}

void LiveTyper::eraseAll()
{
    if (isFrozen || typed.isEmpty())
        return;
    m_steps.enqueue({Text::graphemeCount(typed), {}});
    typed.clear();
    send();
}

void LiveTyper::freeze()
{
    isFrozen = true;
    ++m_freezes;
    m_steps.clear();
}

void LiveTyper::send()
{
    // A paste's callbacks may come back here; the loop picks up after them.
    if (m_isSending)
        return;
    m_isSending = true;
    while (!m_isPasting && !m_steps.isEmpty()) {
        if (isFrozen) {
            m_steps.clear();
            break;
        }
        const Step step = m_steps.dequeue();
        postDeletes(step.deleteCount);
        if (step.run.pasted) {
            paste(step.run.text);
        } else {
            for (const QString &chunk : chunks(step.run.text))
                m_poster.postText(chunk);
        }
    }
    m_isSending = false;
}

void LiveTyper::paste(const QString &text)
{
    m_isPasting = true;
    const quint64 freezes = m_freezes;
    const std::weak_ptr<LiveTyper *> alive = m_alive;
    m_injector.inject(
        text,
        [alive, freezes] {
            const auto owner = alive.lock();
            const LiveTyper *typer = owner ? *owner : nullptr;
            return typer && !typer->isFrozen && typer->m_freezes == freezes;
        },
        {},
        // The clipboard is the user's again: the paste has been taken.
        [alive] {
            const auto owner = alive.lock();
            LiveTyper *typer = owner ? *owner : nullptr;
            if (!typer)
                return;
            typer->m_isPasting = false;
            typer->send();
        });
}

void LiveTyper::postDeletes(qsizetype count)
{
    for (qsizetype index = 0; index < count; ++index)
        m_poster.postKeystroke(KeyCode::Delete, 0);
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
