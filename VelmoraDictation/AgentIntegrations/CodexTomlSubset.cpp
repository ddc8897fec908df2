/*
 * Checks configuration text against a small part of TOML and throws AgentIntegrationFailure for
 * what lies outside it. logicalLines() strips comments and joins arrays spread over several lines;
 * validate() then takes each resulting line as a table header, through tablePath(), or as a key
 * with a value, through isSupportedValue(). Along the way it records the tables and keys seen, to
 * find duplicates and conflicts. Nothing is kept between calls, and tablePath() and
 * keyAtLineStart() expect lines already trimmed by logicalLines().
 */
#include "CodexTomlSubset.h"

#include "AgentIntegrationInstaller.h"

#include <QRegularExpression>
#include <QSet>

namespace vrell::CodexTomlSubset {
namespace {

// A bare, double-quoted or single-quoted key. Double-quoted keys with a backslash do not match, so
// no escapes ever need decoding in a key. The group does not capture, which keeps the group
// numbers in the patterns built from it.
const QString keyComponent = QStringLiteral(R"((?:[A-Za-z0-9_-]+|"[^"\\]+"|'[^']+'))");

[[noreturn]] void refuse()
{
    throw AgentIntegrationFailure(unsupportedMessage());
}

// Expects a component that matched keyComponent, so a leading quote implies a closing one. Since
// a, "a" and 'a' all become a, the duplicate checks treat them as the same key.
QString withoutQuotes(const QString &component)
{
    if (component.startsWith(QLatin1Char('"')) || component.startsWith(QLatin1Char('\'')))
        return component.mid(1, component.size() - 2);
    return component;
}

QString trimmed(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start).isSpace())
        ++start;
    while (end > start && text.at(end - 1).isSpace())
        --end;
    return text.mid(start, end - start);
}

// Whether text between double quotation marks reads the same as a JSON and
// as a TOML string: no raw control characters and only the escapes both
// know ("\/" is JSON's alone, a surrogate \u escape is not TOML). Checked
// by hand because Qt's reader tolerates escapes JSON does not have.
bool isJsonStringContent(const QString &content)
{
    static const QString simpleEscapes = QStringLiteral("\"\\bfnrt");
    static const QString hexDigits = QStringLiteral("0123456789abcdefABCDEF");
    for (qsizetype index = 0; index < content.size(); ++index) {
        const QChar character = content.at(index);
        if (character.unicode() < 0x20 || character.unicode() == 0x7f)
            return false;
        if (character != QLatin1Char('\\'))
            continue;
        if (++index >= content.size())
            return false;
        if (simpleEscapes.contains(content.at(index)))
            continue;
        // `index` stands on the "u", so the fourth digit at index + 4 must still lie inside the
        // text.
        if (content.at(index) != QLatin1Char('u') || index + 4 >= content.size())
            return false;
        for (int digit = 1; digit <= 4; ++digit) {
            if (!hexDigits.contains(content.at(index + digit)))
                return false;
        }
        if (QChar(content.mid(index + 1, 4).toUShort(nullptr, 16)).isSurrogate())
            return false;
        // Moves to the last digit, and the loop's own increment steps past it.
        index += 4;
    }
    return true;
}

// Compares whole components: a.bc does not start with a.b, while a path does start with itself.
bool startsWith(const QStringList &path, const QStringList &prefix)
{
    return prefix.size() <= path.size() && path.mid(0, prefix.size()) == prefix;
}

// Reads one value from a shared position: the two local operations of the
// value check.
class ValueParser {
public:
    explicit ValueParser(const QString &value)
        : m_value(value)
    {
    }

    // Text left after the value makes it invalid: "1 2" stops after the 1. This also rejects
    // triple-quoted strings, which read as an empty string followed by more text.
    bool parseWhole()
    {
        if (!parseValue())
            return false;
        whitespace();
        return m_position == m_value.size();
    }

private:
    bool atEnd() const { return m_position >= m_value.size(); }
    QChar current() const { return m_value.at(m_position); }

    void whitespace()
    {
        while (!atEnd() && current().isSpace())
            ++m_position;
    }

    bool parseValue()
    {
        whitespace();
        if (atEnd())
            return false;
        if (current() == QLatin1Char('['))
            return parseArray();
        if (current() == QLatin1Char('"') || current() == QLatin1Char('\''))
            return parseString();
        // Inline tables and dates end up here too and fail the number pattern.
        return parseBareToken();
    }

    bool parseArray()
    {
        ++m_position;
        whitespace();
        if (!atEnd() && current() == QLatin1Char(']')) {
            ++m_position;
            return true;
        }
        if (!parseValue())
            return false;
        for (;;) {
            whitespace();
            if (atEnd())
                return false;
            if (current() == QLatin1Char(']')) {
                ++m_position;
                return true;
            }
            if (current() != QLatin1Char(','))
                return false;
            ++m_position;
            whitespace();
            // A comma may precede the closing bracket, as TOML allows, so [1, 2,] passes. [,] does
            // not, because the first element is required.
            if (!atEnd() && current() == QLatin1Char(']')) {
                ++m_position;
                return true;
            }
            if (!parseValue())
                return false;
        }
    }

    bool parseString()
    {
        const QChar quote = current();
        const qsizetype start = m_position++;
        while (!atEnd() && current() != quote) {
            // Steps over the escaped character as well, so that \" does not end the string. After
            // a final backslash the position may pass the end, which atEnd() allows for.
            if (quote == QLatin1Char('"') && current() == QLatin1Char('\\'))
                ++m_position;
            ++m_position;
        }
        if (atEnd())
            return false;
        ++m_position;
        // Literal strings have no escapes, so their content is not examined further.
        if (quote == QLatin1Char('\''))
            return true;
        // For "ab" the start is 0 and the position 4, which leaves the two characters between the
        // quotes.
        return isJsonStringContent(m_value.mid(start + 1, m_position - start - 2));
    }

    bool parseBareToken()
    {
        const qsizetype start = m_position;
        while (!atEnd() && !current().isSpace() && current() != QLatin1Char(',') && current() != QLatin1Char(']'))
            ++m_position;
        // Underscores must stand between digits and leading zeros are refused: 1_000 matches, 01
        // and 1__0 do not.
        static const QRegularExpression numberOrBoolean(QStringLiteral(
            R"(^(?:true|false|[+-]?(?:0|[1-9](?:_?[0-9])*)(?:\.[0-9](?:_?[0-9])*)?(?:[eE][+-]?[0-9](?:_?[0-9])*)?)$)"));
        return numberOrBoolean.match(m_value.mid(start, m_position - start)).hasMatch();
    }

    // A reference, so the parser must not outlive the string it was given.
    const QString &m_value;
    qsizetype m_position = 0;
};

} // namespace

QString unsupportedMessage()
{
    return QStringLiteral("Codex configuration has unsupported or invalid TOML. Manage Velmora from Codex MCP "
                          "settings; the file was kept unchanged.");
}

// The bracket depth carries over from one physical line to the next, while the quote state starts
// afresh on each. The lines "a = [1," and "2] # end" therefore become the single line "a = [1,
// 2]". Brackets and "#" inside quotes are ordinary text.
QStringList logicalLines(const QString &text)
{
    enum class Quote { none, basic, literal };
    QStringList lines;
    QString pending;
    int depth = 0;
    for (const QString &physical : text.split(QLatin1Char('\n'))) {
        QString buffer;
        Quote quote = Quote::none;
        bool escaped = false;
        for (const QChar character : physical) {
            if (escaped) {
                buffer += character;
                escaped = false;
                continue;
            }
            if (quote == Quote::basic) {
                if (character == QLatin1Char('\\'))
                    escaped = true;
                else if (character == QLatin1Char('"'))
                    quote = Quote::none;
            } else if (quote == Quote::literal) {
                if (character == QLatin1Char('\''))
                    quote = Quote::none;
            } else if (character == QLatin1Char('"')) {
                quote = Quote::basic;
            } else if (character == QLatin1Char('\'')) {
                quote = Quote::literal;
            } else if (character == QLatin1Char('#')) {
                break;
            } else if (character == QLatin1Char('[')) {
                ++depth;
            } else if (character == QLatin1Char(']')) {
                --depth;
            }
            buffer += character;
            // Checked at each character, because a later "[" could bring the depth back to zero
            // and hide the stray bracket.
            if (depth < 0)
                refuse();
        }
        // A string has to close on its own physical line, which rules out strings spanning several
        // lines.
        if (quote != Quote::none)
            refuse();
        const QString statement = trimmed(buffer);
        if (statement.isEmpty())
            continue;
        if (!pending.isEmpty())
            pending += QLatin1Char(' ') + statement;
        else if (statement.startsWith(QLatin1Char('[')) && depth != 0)
            refuse();
        else
            pending = statement;
        if (depth == 0) {
            lines.append(pending);
            pending.clear();
        }
    }
    // Text that ends inside an open array is refused.
    if (!pending.isEmpty() || depth != 0)
        refuse();
    return lines;
}

// For [a."b.c"] the path is a and b.c, as a dot inside quotes does not separate. Empty headers and
// double-bracket headers give nothing, because what remains between the outer brackets does not
// match.
std::optional<QStringList> tablePath(const QString &line)
{
    if (!line.startsWith(QLatin1Char('[')) || !line.endsWith(QLatin1Char(']')) || line.size() < 2)
        return std::nullopt;
    QString body = line.mid(1, line.size() - 2);
    while (!body.isEmpty() && (body.front() == QLatin1Char(' ') || body.front() == QLatin1Char('\t')))
        body.remove(0, 1);
    while (!body.isEmpty() && (body.back() == QLatin1Char(' ') || body.back() == QLatin1Char('\t')))
        body.chop(1);
    const QRegularExpression header(QStringLiteral(R"(^%1(?:\s*\.\s*%1)*$)").arg(keyComponent));
    if (!header.match(body).hasMatch())
        return std::nullopt;
    QStringList path;
    // Splitting by search is sound only because the whole body has matched the header pattern
    // above.
    for (const QRegularExpressionMatch &match : QRegularExpression(keyComponent).globalMatch(body))
        path.append(withoutQuotes(match.captured(0)));
    return path;
}

// Gives nothing for a table header or for a dotted key such as a.b = 1, since the equals sign must
// follow the first component.
std::optional<QString> keyAtLineStart(const QString &line)
{
    const QRegularExpression pattern(QStringLiteral("^(") + keyComponent + QStringLiteral(R"()\s*=)"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return withoutQuotes(match.captured(1));
}

// Paths are stored in full, with the table in front, so equal key names in different tables do not
// clash. Keys before the first header belong to the empty path.
void validate(const QString &text)
{
    QList<QStringList> tables;
    QList<QStringList> keys;
    QStringList currentTable;
    const QRegularExpression keyAndValue(QStringLiteral(R"(^(%1)\s*=\s*(.+)$)").arg(keyComponent));
    for (const QString &line : logicalLines(text)) {
        if (line.startsWith(QLatin1Char('['))) {
            const std::optional<QStringList> path = tablePath(line);
            if (!path || tables.contains(*path))
                refuse();
            // A key holds a plain value and cannot also be a table: after a = 1, the header [a.b]
            // is refused.
            for (const QStringList &key : keys) {
                if (startsWith(*path, key))
                    refuse();
            }
            tables.append(*path);
            currentTable = *path;
            continue;
        }
        const QRegularExpressionMatch match = keyAndValue.match(line);
        // Dotted keys and keys without a value fail this pattern and are refused as well.
        if (!match.hasMatch())
            refuse();
        const QStringList path = currentTable + QStringList{withoutQuotes(match.captured(1))};
        if (keys.contains(path))
            refuse();
        // The same conflict in the other order: after [a.b], a key b under [a] is refused.
        for (const QStringList &table : tables) {
            if (startsWith(table, path))
                refuse();
        }
        keys.append(path);
        if (!isSupportedValue(match.captured(2)))
            refuse();
    }
}

bool isSupportedValue(const QString &value)
{
    return ValueParser(value).parseWhole();
}

} // namespace vrell::CodexTomlSubset
