/*
 * Runs the whole polishing pipeline over example texts and pins the results exactly, spacing
 * included. The level chooses the steps: Off leaves only spoken punctuation, Light adds filler
 * removal and tidying, and Standard adds corrections and replacements. A snippet match bypasses
 * all of them. Steps meant for English also depend on the language gate, while replacements and
 * the collapsing of spaces do not. Later tests call the correction step alone, where its cuts can
 * be seen before tidying hides them.
 */
#include "Transcription/TextPolisher.h"

#include <gtest/gtest.h>

using namespace vrell;

namespace {

const std::optional<QString> en = QStringLiteral("en");
const std::optional<QString> noCode = std::nullopt;

// Gives each replacement a fresh id, so that tests state only the pattern and its substitute.
Replacement replacement(const char *pattern, const char *with)
{
    return Replacement{QUuid::createUuid(), QString::fromUtf8(pattern), QString::fromUtf8(with)};
}

// One polish call without replacements or snippets, so the level, the punctuation switch and the
// language code alone explain the result.
struct PolishCase {
    const char *name;
    PolishLevel level;
    bool spokenPunctuation;
    // Anything but exactly "en" here turns the English steps off: with "de" or "en-US" the filler
    // stays and no capital is added, though double spaces still collapse.
    std::optional<QString> languageCode;
    const char *input;
    const char *expected;
};

// Fillers match whole words only, so umbrella and hummus survive. In the row with two no waits,
// each phrase directly follows a sentence end, so only the phrase goes: "Go left. no wait go
// right." becomes "Go left. Go right." A spoken new line starts a new sentence for capitals at
// Light, while Off inserts the break and leaves the case alone.
const PolishCase polishCases[] = {
    {"correction back to sentence end", PolishLevel::Standard, false, en,
     "Send it today. Send it Monday, scratch that, Tuesday.", "Send it today. Tuesday."},
    {"correction without earlier sentence", PolishLevel::Standard, false, en, "Send it Monday scratch that Tuesday",
     "Tuesday"},
    {"light keeps corrections", PolishLevel::Light, false, en, "Send it Monday, scratch that, Tuesday.",
     "Send it Monday, scratch that, Tuesday."},
    {"fillers at light", PolishLevel::Light, false, en, "Um, I think uh we should go.", "I think we should go."},
    {"fillers at standard", PolishLevel::Standard, false, en, "Um, I think uh we should go.", "I think we should go."},
    {"fillers kept when off", PolishLevel::Off, false, en, "Um, I think uh we should go.",
     "Um, I think uh we should go."},
    {"words containing fillers", PolishLevel::Light, false, en, "umbrella and hummus", "Umbrella and hummus"},
    {"two no waits", PolishLevel::Standard, false, en, "Go left. no wait go right. no wait stop.",
     "Go left. Go right. Stop."},
    {"german code disables English steps", PolishLevel::Standard, false, QStringLiteral("de"), "um  we should go",
     "um we should go"},
    {"en-US disables English steps", PolishLevel::Light, false, QStringLiteral("en-US"), "um  we should go",
     "um we should go"},
    {"non-ASCII letter disables English steps", PolishLevel::Standard, true, en, "um  the café comma",
     "um the café comma"},
    {"off applies only spoken punctuation", PolishLevel::Off, true, en, "hello comma world", "hello, world"},
    {"spoken punctuation with capitals", PolishLevel::Light, true, en, "hello comma world new line second line period",
     "Hello, world\nSecond line."},
    {"spoken punctuation off level", PolishLevel::Off, true, en, "hello comma world new line second line period",
     "hello, world\nsecond line."},
    {"new paragraph off", PolishLevel::Off, true, en, "first new paragraph second", "first\n\nsecond"},
    {"new paragraph light", PolishLevel::Light, true, en, "first new paragraph second", "First\n\nSecond"},
    {"semi colon with spaces", PolishLevel::Off, true, en, "wait Semi   colon go", "wait; go"},
    {"period swallows a full stop", PolishLevel::Off, true, en, "the end period.", "the end."},
    {"apostrophe and longer words are left", PolishLevel::Off, true, en, "the period\u2019s end is periodic",
     "the period\u2019s end is periodic"},
    {"spoken punctuation setting off", PolishLevel::Off, false, en, "hello comma world", "hello comma world"},
    {"tidy collapses and moves marks", PolishLevel::Light, false, en, ", so  we went ,, home .", "So we went, home."},
    {"capitals skip numbers and abbreviations", PolishLevel::Light, false, en,
     "it costs 3.5 dollars. e.g.x stays. 42 is fine", "It costs 3.5 dollars. E.g.x stays. 42 is fine"},
    {"whitespace only", PolishLevel::Standard, true, en, "  \n \n ", ""},
};

} // namespace

TEST(TextPolisher, PolishesTheExampleTable)
{
    for (const auto &example : polishCases) {
        const TextPolisher polisher{example.level, {}, {}, example.spokenPunctuation, example.languageCode};
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(polisher.polish(QString::fromUtf8(example.input)).toStdString(), std::string(example.expected))
            << example.name;
    }
}

TEST(TextPolisher, ReplacementsApplyAtStandardInAnyLanguage)
{
    // The last substitute contains $1, which a regular expression replacement could take for a
    // capture group. It has to come out as written.
    const QList<Replacement> replacements{replacement("velmor vrell", "Velmora Vrell"), replacement("ai", "AI"),
                                          replacement("cost", "$1 each")};
    const TextPolisher standard{PolishLevel::Standard, replacements, {}, false, en};
    // The input has two spaces where the pattern has one. Nothing is replaced, yet the output has
    // a single space, so replacements run before spaces collapse.
    EXPECT_EQ(standard.polish(QStringLiteral("I said velmor  vrell")), QStringLiteral("I said velmor vrell"));
    // Patterns match in either case and only as whole words: the "ai" inside "said" is left alone.
    EXPECT_EQ(standard.polish(QStringLiteral("she said VELMOR VRELL uses ai")),
              QStringLiteral("She said Velmora Vrell uses AI"));
    EXPECT_EQ(standard.polish(QStringLiteral("the cost")), QStringLiteral("The $1 each"));

    const TextPolisher light{PolishLevel::Light, replacements, {}, false, en};
    // Light skips replacements but still adds the capital.
    EXPECT_EQ(light.polish(QStringLiteral("she said ai")), QStringLiteral("She said ai"));

    const TextPolisher accented{PolishLevel::Standard, replacements, {}, false, en};
    // The é closes the English gate, so "um" stays and no capital is added. The replacement and
    // the collapsing of spaces still happen.
    EXPECT_EQ(accented.polish(QStringLiteral("um  ai au café")), QStringLiteral("um AI au café"));
}

TEST(TextPolisher, ShortSentencesWithoutACodeAreCleanedUnderAnEnglishLocale)
{
    // The level is left at its default, which has to apply corrections for the first expectation
    // to hold.
    TextPolisher polisher;
    polisher.spokenPunctuation = true;
    const std::optional<QString> assumed = TextPolisher::assumedLanguage(
        QLocale(QLocale::English, QLocale::UnitedKingdom), std::nullopt);
    // "Sure." is too short to be recognized, so the assumed English opens the gate. The correction
    // then cuts back to the end of "Sure." and keeps "Tuesday."
    EXPECT_EQ(polisher.polish(QStringLiteral("Sure. Send it Monday, scratch that, Tuesday."), assumed),
              QStringLiteral("Sure. Tuesday."));
    EXPECT_EQ(polisher.polish(QStringLiteral("um thanks period"), assumed), QStringLiteral("Thanks."));
    // The comma after the filler goes with it, otherwise the text would begin with a stray mark.
    EXPECT_EQ(polisher.polish(QStringLiteral("uh, hi john"), assumed), QStringLiteral("Hi john"));
}

TEST(TextPolisher, ReplacementWithRegexCharactersIsLiteral)
{
    // Read as a regular expression, "a.b" would also match "axb". The empty pattern must be passed
    // over, since it would match at every position.
    const TextPolisher polisher{
        PolishLevel::Standard, {replacement("a.b", "X"), replacement("", "nothing")}, {}, false, en};
    EXPECT_EQ(polisher.polish(QStringLiteral("a.b and axb")), QStringLiteral("X and axb"));
}

TEST(TextPolisher, SnippetWinsOverEveryOtherStep)
{
    // The text holds outer spaces, a newline and the words of two spoken commands, so a polishing
    // step applied to the result would show.
    const Snippet snippet{QUuid::createUuid(), QStringLiteral("my address"),
                          QStringLiteral("  1 Main St\nnew line period")};
    // Covers Off as well, so snippets do not depend on the level.
    for (const PolishLevel level : PolishLevels::allCases) {
        const TextPolisher polisher{level, {}, {snippet}, true, en};
        EXPECT_EQ(polisher.polish(QStringLiteral(" My address. ")), snippet.text);
    }
}

TEST(TextPolisher, TablesHaveTheirFixedContents)
{
    // A filler added or removed has to be counted here too.
    EXPECT_EQ(TextPolisher::fillers().size(), 9);
    // The whole list is compared, so the order of the phrases is pinned along with their wording.
    EXPECT_EQ(TextPolisher::correctionPhrases(),
              (QStringList{QStringLiteral("scratch that"), QStringLiteral("no wait"), QStringLiteral("strike that")}));
    EXPECT_EQ(TextPolisher::punctuationCommands().size(), 11);
    EXPECT_EQ(TextPolisher::punctuationCommands().value(QStringLiteral("new paragraph")), QStringLiteral("\n\n"));
}

TEST(TextPolisher, CorrectionSearchIgnoresWordBoundaries)
{
    // The phrase "no wait" is found inside "no waiting". The cut runs from after "Fine. " to the
    // end of the phrase and leaves "ing here".
    EXPECT_EQ(TextPolisher::applyCorrections(QStringLiteral("Fine. We are no waiting here")),
              QStringLiteral("Fine. ing here"));
}

// Several cuts in one text: each discards back to the sentence end before it,
// which may lie before an earlier cut, and the white space after that end stays.
TEST(TextPolisher, RepeatedCorrectionsCutBackToTheLastSentenceEnd)
{
    // White space and marks after a phrase go with it, so ". , two" leaves "two" and a closing
    // "strike that." leaves no stray full stop. In the second row the first two cuts both return
    // to "One.  ", and the third stops at "c. ", which gives "One.  c. e". A text made only of
    // phrases becomes empty.
    const struct {
        const char *text;
        const char *corrected;
    } cases[] = {
        {"a scratch that b scratch that c", "c"},
        {"One.  a scratch that b SCRATCH THAT, c. d no wait e", "One.  c. e"},
        {"One.\n\t scratch that scratch that. , two", "One.\n\t two"},
        {"One. x scratch that  y no wait z strike that.", "One. "},
        {"no wait no wait scratch thatscratch that", ""},
        {"Keep. scratch that", "Keep. "},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ(TextPolisher::applyCorrections(QString::fromUtf8(testCase.text)),
                  QString::fromUtf8(testCase.corrected))
            << testCase.text;
}

TEST(TextPolisher, PolishLevelRawValues)
{
    EXPECT_EQ(PolishLevels::rawValue(PolishLevel::Light), QStringLiteral("light"));
    EXPECT_EQ(PolishLevels::fromRawValue(QStringLiteral("standard")), PolishLevel::Standard);
    // Raw values are case-sensitive, and an unknown one gives an empty result, not a default
    // level.
    EXPECT_EQ(PolishLevels::fromRawValue(QStringLiteral("Light")), std::nullopt);
}
