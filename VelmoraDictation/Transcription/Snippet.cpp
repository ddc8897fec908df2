/*
 * Replaces an utterance that matches a snippet's trigger with the snippet's text, and converts
 * snippets to and from JSON. expand() passes both sides through normalizedTrigger(), so case,
 * spacing and closing punctuation do not decide a match.
 */
#include "Snippet.h"

#include "IcuRegularExpression.h"
#include "JsonListCodec.h"
#include "TextUtilities.h"

#include <algorithm>

namespace vrell {
namespace {

bool isSentenceEndMark(QChar character)
{
    // The last three are the ideographic full stop and the full-width exclamation and question
    // marks.
    static constexpr char16_t marks[] = {u'.', u'!', u'?', u'\u3002', u'\uFF01', u'\uFF1F'};
    return std::find(std::begin(marks), std::end(marks), character.unicode()) != std::end(marks);
}

} // namespace

QString Snippet::normalizedTrigger(const QString &text)
{
    QString normalized = text.trimmed();
    // "My  Address?!" ends up as "my address". A space between marks stops the loop, so "Hi . !"
    // keeps its full stop.
    while (!normalized.isEmpty() && isSentenceEndMark(normalized.back()))
        normalized.chop(1);
    // Any Unicode white space separates words: a no-break, em or ideographic
    // space counts like an ASCII one.
    static const IcuRegularExpression whiteSpace(QStringLiteral("\\s+"));
    normalized = whiteSpace.replaceAll(normalized, QStringLiteral(" ")).trimmed();
    // Case folding alone: accents and widths stay significant, and the
    // user's locale plays no part.
    return Text::nfc(Text::caseFolded(normalized));
}

std::optional<QString> Snippet::expand(const QString &utterance, const QList<Snippet> &snippets)
{
    const QString spoken = normalizedTrigger(utterance);
    if (spoken.isEmpty())
        return std::nullopt;
    // The whole utterance must equal the trigger, so one spoken inside a longer sentence expands
    // nothing. Among equal triggers the first in the list wins.
    for (const Snippet &snippet : snippets) {
        const QString trigger = normalizedTrigger(snippet.trigger);
        if (!trigger.isEmpty() && trigger == spoken)
            return snippet.text;
    }
    return std::nullopt;
}

QJsonObject Snippet::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), UuidText::format(id)},
        {QStringLiteral("trigger"), trigger},
        {QStringLiteral("text"), text},
    };
}

Snippet Snippet::fromJson(const QJsonObject &object)
{
    const JsonReader reader(object);
    return Snippet{JsonListCodec::uuid(reader, QStringLiteral("id")), reader.string(QStringLiteral("trigger")),
                   reader.string(QStringLiteral("text"))};
}

QByteArray Snippet::encodeList(const QList<Snippet> &snippets)
{
    return JsonListCodec::encode(snippets);
}

QList<Snippet> Snippet::decodeList(const QByteArray &bytes)
{
    return JsonListCodec::decode<Snippet>(bytes);
}

} // namespace vrell
