/*
 * Holds a regular expression compiled once by ICU and runs it over Qt strings. Each search or
 * replacement converts its text to an ICU string and builds a matcher of its own, so the const
 * methods share only the compiled pattern and no search state. Positions count UTF-16 units on
 * both sides, so ICU's offsets fit the QString as they are. The two escaping functions use no ICU
 * and work one unit at a time.
 */
#include "IcuRegularExpression.h"

#include "IcuSupport.h"

#include <unicode/regex.h>

namespace vrell {
namespace {

// The matcher refers to `text` instead of copying it, so callers keep the converted string in a
// local declared before the matcher; a temporary would leave it dangling.
std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern &pattern, const icu::UnicodeString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
    if (U_FAILURE(status))
        throw RegexError(std::string("cannot match: ") + u_errorName(status));
    return matcher;
}

} // namespace

IcuRegularExpression::IcuRegularExpression(const QString &pattern)
    : m_pattern(pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::shared_ptr<const icu::RegexPattern> compiled(
        icu::RegexPattern::compile(Icu::toIcu(pattern), 0, parseError, status));
    if (U_FAILURE(status))
        throw RegexError(
            QStringLiteral("invalid pattern %1: %2").arg(pattern, QLatin1String(u_errorName(status))).toStdString());
    m_compiled = std::move(compiled);
}

bool IcuRegularExpression::isFoundIn(const QString &text) const
{
    const icu::UnicodeString icuText = Icu::toIcu(text);
    auto matcher = matcherFor(*m_compiled, icuText);
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher->find(0, status);
    return U_SUCCESS(status) && found;
}

QList<IcuRegularExpression::Match> IcuRegularExpression::matchesIn(const QString &text) const
{
    const icu::UnicodeString icuText = Icu::toIcu(text);
    auto matcher = matcherFor(*m_compiled, icuText);
    QList<Match> matches;
    // Each find() resumes after the previous match and steps forward past an empty one, so a
    // pattern such as "x*" still ends the loop.
    while (matcher->find()) {
        UErrorCode status = U_ZERO_ERROR;
        Match match;
        match.start = matcher->start(status);
        match.length = matcher->end(status) - match.start;
        // groupCount() leaves out group 0, hence the `<=`. For "(a)(b)?" on "xa" the match has
        // start 1, length 1 and groups "a", "a" and "".
        for (int32_t group = 0; group <= matcher->groupCount(); ++group)
            match.groups.append(Icu::fromIcu(matcher->group(group, status)));
        // ICU calls do nothing once `status` holds a failure, so one check covers the start, the
        // end and all the groups.
        if (U_FAILURE(status))
            throw RegexError(std::string("cannot read a match: ") + u_errorName(status));
        matches.append(std::move(match));
    }
    return matches;
}

QString IcuRegularExpression::replaceAll(const QString &text, const QString &replacementTemplate) const
{
    const icu::UnicodeString icuText = Icu::toIcu(text);
    auto matcher = matcherFor(*m_compiled, icuText);
    UErrorCode status = U_ZERO_ERROR;
    // A template that names a group the pattern lacks makes this fail; text without a match comes
    // back unchanged.
    const icu::UnicodeString replaced = matcher->replaceAll(Icu::toIcu(replacementTemplate), status);
    if (U_FAILURE(status))
        throw RegexError(QStringLiteral("invalid replacement template %1: %2")
                             .arg(replacementTemplate, QLatin1String(u_errorName(status)))
                             .toStdString());
    return Icu::fromIcu(replaced);
}

QString IcuRegularExpression::escapedPattern(const QString &literal)
{
    QString escaped;
    escaped.reserve(literal.size() * 2);
    for (const QChar character : literal) {
        // A backslash before ASCII punctuation or a space always means the
        // character itself; before a letter or digit it would mean more.
        const char16_t unit = character.unicode();
        // Underscore counts as a word character and stays bare, as do control and non-ASCII
        // characters: "a.b_c" becomes "a\.b_c".
        if (unit >= 0x20 && unit < 0x80 && !character.isLetterOrNumber() && unit != u'_')
            escaped += QLatin1Char('\\');
        escaped += character;
    }
    return escaped;
}

QString IcuRegularExpression::escapedTemplate(const QString &literal)
{
    QString escaped;
    escaped.reserve(literal.size() * 2);
    for (const QChar character : literal) {
        // Only these two characters are special in a template, so "$5" becomes "\$5" and is not
        // read as group 5.
        if (character == QLatin1Char('\\') || character == QLatin1Char('$'))
            escaped += QLatin1Char('\\');
        escaped += character;
    }
    return escaped;
}

} // namespace vrell
