#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace vrell {

class RegexError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A compiled ICU regular expression (inline flags, look-around, Unicode
// property classes, "$1" templates). A value: copies share the compiled
// pattern, which is safe to use from several threads.
class IcuRegularExpression {
public:
    struct Match {
        qsizetype start = 0;
        qsizetype length = 0;
        // Group 0 is the whole match; a group that took no part is empty.
        QStringList groups;
    };

    // Throws RegexError when the pattern does not compile.
    explicit IcuRegularExpression(const QString &pattern);

    const QString &pattern() const { return m_pattern; }

    bool isFoundIn(const QString &text) const;
    QList<Match> matchesIn(const QString &text) const;
    // Replaces every match; `replacementTemplate` may name groups as "$1".
    QString replaceAll(const QString &text, const QString &replacementTemplate) const;

    // Literal text made safe to put inside a pattern or a template.
    static QString escapedPattern(const QString &literal);
    static QString escapedTemplate(const QString &literal);

private:
    QString m_pattern;
    std::shared_ptr<const icu::RegexPattern> m_compiled;
};

} // namespace vrell
