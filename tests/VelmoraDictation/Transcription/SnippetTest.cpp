/*
 * Checks how a spoken utterance selects a snippet, and how snippet and replacement lists are read
 * from JSON. Trigger and utterance are normalised alike before they are compared as wholes, and
 * the chosen snippet's text comes back unchanged. Decoding a list throws on a malformed entry
 * instead of skipping it.
 */
#include "Transcription/Snippet.h"
#include "JsonReader.h"
#include "Transcription/Replacement.h"

#include <gtest/gtest.h>

using namespace vrell;

namespace {

// Gives each snippet a fresh id, so no expectation on matching can depend on it.
Snippet snippet(const char *trigger, const char *text)
{
    return Snippet{QUuid::createUuid(), QString::fromUtf8(trigger), QString::fromUtf8(text)};
}

} // namespace

TEST(TextPolisherSnippet, MatchesWholeUtteranceAfterNormalising)
{
    const QList<Snippet> snippets{snippet("Sign off!", "Best,\nAda")};
    // Case, runs of white space and closing marks, including full-width ones, are ignored.
    for (const char *utterance : {"sign off", "Sign off.", "  SIGN   OFF  ", "sign off?!", "sign\toff", "sign\noff",
                                  "sign off\u3002", "sign off\uFF1F"})
        EXPECT_EQ(Snippet::expand(QString::fromUtf8(utterance), snippets), QStringLiteral("Best,\nAda")) << utterance;
    // Marks are dropped only at the end: a leading comma or an inner hyphen still prevents a
    // match, as do extra words.
    for (const char *utterance : {"please sign off", "sign-off", ", sign off", "\u3002sign off", ""})
        EXPECT_EQ(Snippet::expand(QString::fromUtf8(utterance), snippets), std::nullopt) << utterance;
}

TEST(TextPolisherSnippet, AnyUnicodeSpaceSeparatesTriggerWords)
{
    // The trigger itself holds a no-break space, so the trigger has to be normalised as well as
    // the utterance.
    const QList<Snippet> snippets{snippet("sign\u00a0off", "Best,\nAda")};
    for (const char *utterance : {"sign off", "sign\u00a0off", "sign\u2003off", "sign\u3000off", "sign \u2009\u00a0off",
                                  "\u3000sign off\u00a0"})
        EXPECT_EQ(Snippet::expand(QString::fromUtf8(utterance), snippets), QStringLiteral("Best,\nAda")) << utterance;
    EXPECT_EQ(Snippet::expand(QStringLiteral("sign\u2003off"), {snippet("sign off", "x")}), QStringLiteral("x"));
    EXPECT_EQ(Snippet::expand(QStringLiteral("signoff"), snippets), std::nullopt);
}

TEST(TextPolisherSnippet, EmptyTriggersNeverMatchAndEarlierWins)
{
    // Both triggers and the utterance reduce to nothing, and two empty texts must not count as
    // equal.
    EXPECT_EQ(Snippet::expand(QStringLiteral("."), {snippet(".", "dot"), snippet("  ", "space")}), std::nullopt);
    // Both triggers normalise to the same words, so list order decides. The outer spaces and the
    // newline of the text are kept.
    EXPECT_EQ(Snippet::expand(QStringLiteral("hi there"),
                              {snippet("Hi there", "  first\n"), snippet("hi  THERE.", "second")}),
              QStringLiteral("  first\n"));
}

TEST(TextPolisherSnippet, CanonicallyEquivalentTextMatches)
{
    // The utterance spells é as e plus a combining accent and the trigger uses the single
    // character. Accents are not dropped, as the next check shows.
    EXPECT_EQ(Snippet::expand(QStringLiteral("cafe\u0301"), {snippet("Caf\u00e9", "coffee")}),
              QStringLiteral("coffee"));
    EXPECT_EQ(Snippet::expand(QStringLiteral("cafe"), {snippet("Caf\u00e9", "coffee")}), std::nullopt);
}

TEST(TextPolisherSnippet, ListsRoundTripAndRejectMissingMembers)
{
    const QList<Snippet> snippets{snippet("a", "b")};
    EXPECT_EQ(Snippet::decodeList(Snippet::encodeList(snippets)), snippets);
    // The text member is left out, which must throw rather than give a snippet with empty text.
    EXPECT_THROW(Snippet::decodeList(R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","trigger":"a"}])"),
                 JsonDecodeError);
    EXPECT_THROW(Replacement::decodeList(R"({"id":"x"})"), JsonDecodeError);
    // All members are present, but the id is not a UUID.
    EXPECT_THROW(Replacement::decodeList(R"([{"id":"nope","pattern":"a","replacement":"b"}])"), JsonDecodeError);
    const auto decoded = Replacement::decodeList(
        R"([{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","pattern":"a","replacement":"b"}])");
    ASSERT_EQ(decoded.size(), 1);
    EXPECT_EQ(decoded.first().pattern, QStringLiteral("a"));
    EXPECT_TRUE(Replacement::decodeList("[]").isEmpty());
}
