/*
 * Pins down how text is counted, compared and matched where Unicode or ICU rules differ from plain
 * work on UTF-16 units. The text helpers are checked on combining accents, joined emoji and
 * characters above U+FFFF; the regular expression class on ICU syntax, group numbering and the
 * escaping of literals for use as pattern or replacement.
 */
#include "TextUtilities.h"
#include "IcuRegularExpression.h"

#include <gtest/gtest.h>

using namespace vrell;

TEST(TextUtilities, CountsGraphemeClustersNotCodeUnits)
{
    // The technologist emoji is five UTF-16 units (two surrogate pairs and a joiner) but one
    // cluster, so with the exclamation mark the count is 2. Four regional indicators pair up into
    // two flags.
    const struct {
        QString text;
        qsizetype graphemes;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {QStringLiteral("e\u0301"), 1},
        {QStringLiteral("👩‍💻!"), 2},
        {QStringLiteral("🇩🇪🇫🇷"), 2},
        {QStringLiteral("\r\n"), 1},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ(Text::graphemeCount(testCase.text), testCase.graphemes) << testCase.text.toStdString();
    EXPECT_EQ(Text::graphemeClusters(QStringLiteral("ae\u0301👩‍💻")),
              (QStringList{"a", "e\u0301", "👩‍💻"}));
}

TEST(TextUtilities, ComparesNormalizedAndFoldsCase)
{
    EXPECT_TRUE(Text::nfcEqual(QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301")));
    EXPECT_FALSE(Text::nfcEqual(QStringLiteral("cafe"), QStringLiteral("café")));
    EXPECT_EQ(Text::nfc(QStringLiteral("cafe\u0301")), QStringLiteral("caf\u00e9"));
    // Folding turns a final sigma into σ, where lowercasing would give ς; ß becomes ss, so the
    // text grows.
    EXPECT_EQ(Text::caseFolded(QStringLiteral("Straße ΣΑΣ")), QStringLiteral("strasse σασ"));
    EXPECT_EQ(Text::lowercased(QStringLiteral("İSTANBUL Hello")), QStringLiteral("i\u0307stanbul hello"));
}

TEST(TextUtilities, OrdersByCodePointAboveTheBasicPlane)
{
    // In UTF-16 units U+1F600 (a surrogate pair) sorts before U+FF5E.
    EXPECT_GT(Text::compareCodePoints(QStringLiteral("😀"), QStringLiteral("～")), 0);
    EXPECT_LT(Text::compareCodePoints(QStringLiteral("B"), QStringLiteral("a")), 0);
    EXPECT_EQ(Text::compareCodePoints(QStringLiteral("same"), QStringLiteral("same")), 0);
}

TEST(IcuRegularExpression, SpeaksTheIcuDialect)
{
    // The lookarounds keep Umbrella, where a letter follows Um. The comma and spaces after a
    // filler go with it, so no double space is left.
    const IcuRegularExpression filler(QStringLiteral("(?i)(?<![\\p{L}])(um+|uh+)(?![\\p{L}])[,]?\\s*"));
    EXPECT_EQ(filler.replaceAll(QStringLiteral("Um, I think uh we go. Umbrella"), QString()),
              QStringLiteral("I think we go. Umbrella"));

    const IcuRegularExpression swap(QStringLiteral("(\\w+) (\\w+)"));
    EXPECT_EQ(swap.replaceAll(QStringLiteral("hello world"), QStringLiteral("$2 $1")), QStringLiteral("world hello"));
    EXPECT_TRUE(IcuRegularExpression(QStringLiteral("\\bnew line\\b")).isFoundIn(QStringLiteral("a new line here")));

    const auto matches = IcuRegularExpression(QStringLiteral("(a)|(b)")).matchesIn(QStringLiteral("xbya"));
    ASSERT_EQ(matches.size(), 2);
    EXPECT_EQ(matches[0].start, 1);
    // Entry 0 is the whole match. Group 1 took no part and stays as an empty entry, so group 2
    // keeps its number.
    EXPECT_EQ(matches[0].groups, (QStringList{"b", "", "b"}));
    EXPECT_EQ(matches[1].start, 3);

    EXPECT_THROW(IcuRegularExpression(QStringLiteral("(unclosed")), RegexError);
}

TEST(IcuRegularExpression, EscapedLiteralsMatchThemselvesOnly)
{
    // The last literal holds its own \E, which would end a plain \Q...\E quotation early.
    const QString literals[] = {
        QStringLiteral("c++ (beta) $5.00 [x]{2} a|b ^ \\ ? * # - /"),
        QStringLiteral("naïve café"),
        QStringLiteral("\\Qquoted\\E"),
    };
    for (const QString &literal : literals) {
        const IcuRegularExpression pattern(IcuRegularExpression::escapedPattern(literal));
        const auto matches = pattern.matchesIn(QStringLiteral("<") + literal + QStringLiteral(">"));
        ASSERT_EQ(matches.size(), 1) << literal.toStdString();
        EXPECT_EQ(matches[0].groups[0], literal);
        EXPECT_EQ(pattern.replaceAll(QStringLiteral("x"), IcuRegularExpression::escapedTemplate(literal)),
                  QStringLiteral("x"));
        // Without the escape, $5 would be read as a group reference and the backslash as an
        // escape.
        EXPECT_EQ(IcuRegularExpression(QStringLiteral("x"))
                      .replaceAll(QStringLiteral("x"), IcuRegularExpression::escapedTemplate(literal)),
                  literal);
    }
}
