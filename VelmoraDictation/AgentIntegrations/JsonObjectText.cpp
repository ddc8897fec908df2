/*
 * Edits JSON by byte offset instead of parsing it into a tree and writing it out again. read()
 * walks one object and notes where each member begins, where its value begins and where it ends;
 * the editing methods splice a copy of the text at those offsets. The offsets fit just the text
 * that was read, so after an edit the result has to be read again before the next one. The skip
 * functions find where strings and values end without checking their grammar.
 */
#include "JsonObjectText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <iterator>

namespace vrell {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipBlanks(const QByteArray &text, qsizetype position)
{
    while (position < text.size() && isBlank(text.at(position)))
        ++position;
    return position;
}

// Past the closing quotation mark of the string that opens at `position`.
qsizetype skipString(const QByteArray &text, qsizetype position)
{
    // A backslash skips the byte after it, so an escaped quotation mark does not end the string:
    // the six bytes "a\"b" read from 0 give 6.
    for (++position; position < text.size(); ++position) {
        if (text.at(position) == '\\')
            ++position;
        else if (text.at(position) == '"')
            return position + 1;
    }
    // Returns the size, not `position`, which a backslash as the last byte would have pushed past
    // the end.
    return text.size();
}

// Past the value that starts at `position`.
qsizetype skipValue(const QByteArray &text, qsizetype position)
{
    if (position >= text.size())
        return position;
    const char first = text.at(position);
    if (first == '"')
        return skipString(text, position);
    if (first == '{' || first == '[') {
        // Braces and brackets share one counter, which is enough for text whose nesting is known
        // to match. In {"a":[1]} it goes 1, 2, 1, 0 and the result is 9.
        int depth = 0;
        while (position < text.size()) {
            const char c = text.at(position);
            if (c == '"') {
                // Strings are skipped whole so that a brace or bracket inside one does not change
                // the depth.
                position = skipString(text, position);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return position + 1;
            ++position;
        }
        return position;
    }
    while (position < text.size() && !isBlank(text.at(position)) && text.at(position) != ',' && text.at(position) != '}'
           && text.at(position) != ']')
        ++position;
    return position;
}

// The key's text with its escapes read, as a JSON parser sees it.
QString decodedKey(const QByteArray &quoted)
{
    // QJsonDocument takes an array or an object at the top level, so the key is wrapped in an
    // array. Keys spelled with and without escapes come out equal.
    return QJsonDocument::fromJson('[' + quoted + ']').array().at(0).toString();
}

} // namespace

std::optional<JsonObjectText> JsonObjectText::read(const QByteArray &text, qsizetype position)
{
    position = skipBlanks(text, position);
    if (position >= text.size() || text.at(position) != '{')
        return std::nullopt;
    JsonObjectText object;
    // Offsets count from the start of the whole text, also when reading began further in, so a
    // nested object can be edited within its document.
    object.m_open = position;
    position = skipBlanks(text, position + 1);
    while (position < text.size() && text.at(position) == '"') {
        Member member;
        member.begin = position;
        const qsizetype keyEnd = skipString(text, position);
        member.key = decodedKey(text.mid(position, keyEnd - position));
        position = skipBlanks(text, keyEnd);
        if (position < text.size() && text.at(position) == ':')
            position = skipBlanks(text, position + 1);
        member.valueBegin = position;
        member.end = skipValue(text, position);
        object.m_members.push_back(member);
        position = skipBlanks(text, member.end);
        if (position < text.size() && text.at(position) == ',')
            position = skipBlanks(text, position + 1);
    }
    if (position >= text.size() || text.at(position) != '}')
        return std::nullopt;
    object.m_close = position;
    return object;
}

std::vector<JsonObjectText::Member> JsonObjectText::named(const QString &key) const
{
    std::vector<Member> found;
    for (const Member &member : m_members) {
        if (member.key == key)
            found.push_back(member);
    }
    return found;
}

QByteArray JsonObjectText::withoutMember(const QByteArray &text, const Member &member) const
{
    // In {"a":1,"b":2} the members span 1 to 6 and 7 to 12. Removing a cuts 1 to 7 and leaves
    // {"b":2}; removing b cuts 6 to 12 and leaves {"a":1}.
    qsizetype cutBegin = member.begin;
    qsizetype cutEnd = member.end;
    // Matched by offset because duplicate keys share a name but not a position.
    const auto at = std::find_if(m_members.begin(), m_members.end(),
                                 [&](const Member &candidate) { return candidate.begin == member.begin; });
    if (at != m_members.end() && std::next(at) != m_members.end())
        cutEnd = std::next(at)->begin; // its comma and the blanks up to the next key
    else if (at != m_members.begin() && at != m_members.end())
        cutBegin = std::prev(at)->end; // the last member takes the comma before it
    else if (at != m_members.end() && member.end < m_close) {
        // The only member, laid out on lines of its own: the emptied object
        // is written "{}", as formatters write one. One that ends at the
        // closing brace was added there, and leaves the blanks it found.
        cutBegin = m_open + 1;
        cutEnd = m_close;
    }
    QByteArray result = text;
    result.remove(cutBegin, cutEnd - cutBegin);
    return result;
}

QByteArray JsonObjectText::withMemberAppended(const QByteArray &text, const QByteArray &memberText) const
{
    QByteArray result = text;
    // With members present the text goes right after the last value, so a line break before the
    // closing brace stays before the brace.
    if (m_members.empty())
        result.insert(m_close, memberText);
    else
        result.insert(m_members.back().end, ',' + memberText);
    return result;
}

QByteArray JsonObjectText::withValueReplaced(const QByteArray &text, const Member &member, const QByteArray &value)
{
    QByteArray result = text;
    result.replace(member.valueBegin, member.end - member.valueBegin, value);
    return result;
}

QByteArray JsonObjectText::compacted(const QByteArray &text)
{
    QByteArray result;
    result.reserve(text.size());
    qsizetype position = 0;
    while (position < text.size()) {
        const char c = text.at(position);
        if (c == '"') {
            // Strings are copied whole, which keeps the blanks inside them: { "a b" : 1 } becomes
            // {"a b":1}.
            const qsizetype end = skipString(text, position);
            result.append(text.mid(position, end - position));
            position = end;
            continue;
        }
        if (!isBlank(c))
            result.append(c);
        ++position;
    }
    return result;
}

} // namespace vrell
