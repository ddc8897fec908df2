#include "LiveTyper.h"

#include "Keys/KeyVocabulary.h"
#include "Platform/KeyEventPoster.h"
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

LiveTyper::LiveTyper(KeyEventPoster &poster)
    : m_poster(poster)
{
}

void LiveTyper::apply(const QString &text)
{
    if (isFrozen || text == typed)
        return;
    const TypedTextDiff diff = TypedTextDiff::from(typed, text);
    postDeletes(diff.deleteCount);
    for (const QString &chunk : chunks(diff.insertion))
        m_poster.postText(chunk);
    typed = text;
}

void LiveTyper::eraseAll()
{
    if (isFrozen || typed.isEmpty())
        return;
    postDeletes(Text::graphemeCount(typed));
    typed.clear();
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

} // namespace vrell
