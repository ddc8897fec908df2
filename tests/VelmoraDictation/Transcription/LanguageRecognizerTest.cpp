/*
 * Pins when English-only text cleanup may run, using the real recognizer rather than a stub. The
 * gate in TextPolisher weighs three inputs: the text itself, a language code given with it, and an
 * assumed language taken from the locale or the recognition setting. The later tests check what
 * the gate rests on: the recognizer's confident answers, its refusals, and the splitting into
 * sentences.
 */
#include "Transcription/LanguageRecognizer.h"
#include "Transcription/TextPolisher.h"

#include <gtest/gtest.h>

using namespace vrell;

namespace {

// One call to the gate without an assumed language, so the text and the code decide alone.
struct EnglishCase {
    const char *text;
    // An empty value means no code was given. The comparison is exact: "en-US" is refused for the
    // same sentence that passes without a code.
    std::optional<QString> languageCode;
    // The café row is false although its code is "en", because a letter outside ASCII is enough to
    // refuse.
    bool allowed;
};

// Pins how CLD2's answer meets the 0.9 threshold: confident English passes
// without a code, words too few to name a language pass only with "en",
// and a confident other language refuses even with "en".
const EnglishCase englishCases[] = {
    {"I think we should go.", std::nullopt, true},
    {"Send it today. Send it Monday, scratch that, Tuesday.", std::nullopt, true},
    {"hello comma world", std::nullopt, true},
    {"hello", std::nullopt, false},
    {"hello", QStringLiteral("en"), true},
    {"Tuesday", QStringLiteral("en"), true},
    {"Ich glaube wir sollten jetzt gehen und das Auto nehmen.", QStringLiteral("en"), false},
    {"Ich glaube wir sollten jetzt gehen und das Auto nehmen.", std::nullopt, false},
    {"We should go. Ich glaube wir sollten jetzt gehen und das Auto nehmen.", QStringLiteral("en"), false},
    {"Je pense que nous devrions partir maintenant avec la voiture.", std::nullopt, false},
    {"I think we should go.", QStringLiteral("de"), false},
    {"I think we should go.", QStringLiteral("en-US"), false},
    {"I think we should go to the café.", QStringLiteral("en"), false},
};

} // namespace

// The table runs through the two-argument form, and a failure prints the text with its code, since
// several rows share the same text.
TEST(TextPolisherLanguage, EnglishGateFollowsTheThresholdTable)
{
    for (const auto &example : englishCases) {
        EXPECT_EQ(TextPolisher::allowsEnglishCleanup(QString::fromUtf8(example.text), example.languageCode),
                  example.allowed)
            << example.text << " with " << example.languageCode.value_or(QStringLiteral("(none)")).toStdString();
    }
}

TEST(TextPolisherLanguage, AssumedLanguageDecidesOnlyWhereTheRecognizerCannotTell)
{
    // The code is left empty in all of these calls, so the assumed language is the only hint
    // beside the text.
    struct Case {
        const char *text;
        std::optional<QString> assumed;
        bool allowed;
    };
    // An assumed "de" does not stop a clearly English sentence, whereas a given code of "de" does
    // in the table above. For "Thanks." the assumption settles the matter. One German sentence
    // after "Sure." still refuses, even when English is assumed.
    const Case cases[] = {
        {"Yes.", QStringLiteral("en"), true},
        {"Thanks.", QStringLiteral("en"), true},
        {"Hi John.", QStringLiteral("en"), true},
        {"Sure. Send it Monday, scratch that, Tuesday.", QStringLiteral("en"), true},
        {"Sure. Send it Monday, scratch that, Tuesday.", std::nullopt, false},
        {"Thanks.", QStringLiteral("de"), false},
        {"Thanks.", std::nullopt, false},
        {"I think we should go.", QStringLiteral("de"), true},
        {"Ich glaube wir sollten jetzt gehen und das Auto nehmen.", QStringLiteral("en"), false},
        {"Sure. Ich glaube wir sollten jetzt gehen und das Auto nehmen.", QStringLiteral("en"), false},
    };
    for (const Case &example : cases)
        EXPECT_EQ(TextPolisher::allowsEnglishCleanup(QString::fromUtf8(example.text), std::nullopt, example.assumed),
                  example.allowed)
            << example.text << " assuming " << example.assumed.value_or(QStringLiteral("(none)")).toStdString();
}

TEST(TextPolisherLanguage, AssumedLanguageComesFromTheLocaleThenTheRecognitionSetting)
{
    const std::optional<QString> french = QStringLiteral("fr");
    EXPECT_EQ(TextPolisher::assumedLanguage(QLocale(QLocale::English, QLocale::UnitedStates), std::nullopt),
              QStringLiteral("en"));
    // The locale wins over the recognition setting when both name a language.
    EXPECT_EQ(TextPolisher::assumedLanguage(QLocale(QLocale::English, QLocale::UnitedStates), french),
              QStringLiteral("en"));
    EXPECT_EQ(TextPolisher::assumedLanguage(QLocale(QLocale::German, QLocale::Germany), std::nullopt),
              QStringLiteral("de"));
    // The C locale names no real language, so the recognition setting is used, and with neither
    // there is no assumption at all.
    EXPECT_EQ(TextPolisher::assumedLanguage(QLocale::c(), french), french);
    EXPECT_EQ(TextPolisher::assumedLanguage(QLocale::c(), std::nullopt), std::nullopt);
}

TEST(TextPolisherLanguage, RecognizerGivesNoHypothesisForTooLittleText)
{
    EXPECT_EQ(LanguageRecognizer::dominantLanguage(QStringLiteral("hello")), std::nullopt);
    const auto english = LanguageRecognizer::dominantLanguage(QStringLiteral("I think we should go."));
    // The result is dereferenced below, so an empty one has to end the test here.
    ASSERT_TRUE(english);
    EXPECT_EQ(english->code, QStringLiteral("en"));
    // 0.9 is the gate's threshold, so this sentence is sure enough to pass with no code.
    EXPECT_GE(english->probability, 0.9);
}

// CLD2 refuses such text without filling in its answer, so a stale answer
// from the call before must not show through.
TEST(TextPolisherLanguage, RecognizerGivesNoHypothesisForTextWithControlCharacters)
{
    const QString german = QStringLiteral("Ich glaube wir sollten jetzt gehen und das Auto nehmen.");
    // Places a control character at the end, at the start and in the middle, so its position
    // cannot matter.
    for (const QString &text : {german + QChar(0x01), QChar(0x7F) + german, german + QChar(0x1B) + german}) {
        // Repeated on each pass so that a successful German answer comes directly before the
        // refused call. It also proves that the text is recognized without the control character.
        ASSERT_TRUE(LanguageRecognizer::dominantLanguage(german));
        EXPECT_EQ(LanguageRecognizer::dominantLanguage(text), std::nullopt) << text.toStdString();
    }
}

TEST(TextPolisherLanguage, SentencesSplitAtSentenceEnds)
{
    // The space after a sentence stays with that sentence, so joining the pieces gives back the
    // input. The rest without an end mark still counts as a sentence.
    EXPECT_EQ(LanguageRecognizer::sentences(QStringLiteral("One thing. Two things? Three")),
              (QStringList{QStringLiteral("One thing. "), QStringLiteral("Two things? "), QStringLiteral("Three")}));
}
