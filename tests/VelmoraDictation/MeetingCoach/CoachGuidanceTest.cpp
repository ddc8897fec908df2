/*
 * Checks the rules of MeetingCoachGuidance: which values are valid, which parts are selected for a
 * transcript, and how it is written to and read from JSON. The selection tests build guidance and
 * a few segments, call context, and compare the chosen titles or texts in order, since the order
 * shows the ranking. Two limits shape the selection together: how many topics and references may
 * be taken, and how large the context may be once encoded. Control characters are used to fill
 * that size quickly, because each one takes six units when escaped.
 */
#include "CoachTestValues.h"
#include "JsonReader.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace vrell;
using namespace vrell::testing;

namespace {

// Separates character limits from byte limits: 80 of these are still 80 characters, but already
// 640 bytes.
const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA"); // one character, eight bytes
// Reaches a character limit and its byte limit together: 80 of these are 80 characters and exactly
// 320 bytes.
const QString fourByte = QStringLiteral("\U0001F600"); // one character, four bytes

// Builds guidance that sits exactly on its limits, so that adding one character, byte or entry
// makes it invalid. The numbers passed to the helpers give each topic and each reference its own
// id.
MeetingCoachGuidance fullGuidance()
{
    MeetingCoachGuidance guidance;
    guidance.brief = QString(1000, QLatin1Char('b'));
    for (int number = 0; number < 20; ++number)
        guidance.topics.append(topic(number, fourByte.repeated(80), fourByte.repeated(200), fourByte.repeated(1000)));
    for (int number = 0; number < 5; ++number)
        guidance.references.append(reference(number, fourByte.repeated(80), QString(65536, QLatin1Char('r'))));
    return guidance;
}

// Reports whether validate accepts the guidance. An error of a kind other than invalidGuidance
// also fails the running test, so a wrong error is not mistaken for a plain rejection.
bool isValid(const MeetingCoachGuidance &guidance)
{
    const auto error = coachError([&] { guidance.validate(); });
    if (error) {
        EXPECT_EQ(*error, MeetingCoachError::Kind::invalidGuidance);
    }
    return !error;
}

// The position of a text is also its start time, so later texts count as newer speech.
QList<MeetingSegment> saying(const QStringList &texts)
{
    QList<MeetingSegment> segments;
    for (qsizetype index = 0; index < texts.size(); ++index)
        segments.append(spoken(int(index), double(index), texts.at(index)));
    return segments;
}

QStringList titlesOf(const MeetingCoachContext &context)
{
    return context.sourceTitles();
}

} // namespace

TEST(CoachGuidanceTest, LimitsOfAValidGuidance)
{
    const MeetingCoachGuidance full = fullGuidance();
    EXPECT_TRUE(isValid(full));
    EXPECT_TRUE(isValid(MeetingCoachGuidance{}));

    // Each case makes one change to the full guidance, so a wrong result points to one rule. Two
    // cases pass the character limit and fail on bytes: 501 flags are 4008 bytes against 4000 for
    // the brief, and 80 flags are 640 against 320 for a title. Brief and keywords may be empty,
    // while titles, notes and reference texts may not be blank. Ids have to be unique within their
    // own list, not across the two.
    const struct {
        const char *name;
        std::function<void(MeetingCoachGuidance &)> change;
        bool valid;
    } cases[] = {
        {"21st topic", [](auto &g) { g.topics.append(topic(99, QStringLiteral("t"))); }, false},
        {"6th reference", [](auto &g) { g.references.append(reference(99, QStringLiteral("r"), QStringLiteral("x"))); },
         false},
        {"brief 1001 characters", [](auto &g) { g.brief.append(QLatin1Char('b')); }, false},
        {"brief over 4000 bytes", [](auto &g) { g.brief = flag.repeated(501); }, false},
        {"brief empty", [](auto &g) { g.brief.clear(); }, true},
        {"title 81 characters", [](auto &g) { g.topics[0].title = QString(81, QLatin1Char('t')); }, false},
        {"title 80 characters over 320 bytes", [](auto &g) { g.topics[0].title = flag.repeated(80); }, false},
        {"title of white space", [](auto &g) { g.topics[0].title = QStringLiteral(" \n\t "); }, false},
        {"note of white space", [](auto &g) { g.topics[0].note = QStringLiteral("\n \n"); }, false},
        {"note 1001 characters", [](auto &g) { g.topics[0].note = QString(1001, QLatin1Char('n')); }, false},
        {"keywords 201 characters", [](auto &g) { g.topics[0].keywords = QString(201, QLatin1Char('k')); }, false},
        {"keywords empty", [](auto &g) { g.topics[0].keywords.clear(); }, true},
        {"reference text one byte over", [](auto &g) { g.references[0].text.append(QLatin1Char('r')); }, false},
        {"reference text of white space", [](auto &g) { g.references[0].text = QStringLiteral("  \n"); }, false},
        {"reference text with NUL", [](auto &g) { g.references[0].text[300] = QChar(u'\0'); }, false},
        {"reference title empty", [](auto &g) { g.references[0].title.clear(); }, false},
        {"two topics share an id", [](auto &g) { g.topics[1].id = g.topics[0].id; }, false},
        {"two references share an id", [](auto &g) { g.references[1].id = g.references[0].id; }, false},
        {"a topic and a reference share an id", [](auto &g) { g.references[0].id = g.topics[0].id; }, true},
    };
    for (const auto &testCase : cases) {
        // A fresh copy for each case keeps one change from spilling into the next.
        MeetingCoachGuidance guidance = full;
        testCase.change(guidance);
        EXPECT_EQ(isValid(guidance), testCase.valid) << testCase.name;
    }
}

TEST(CoachGuidanceTest, EmptyGuidanceGivesTheEmptyContext)
{
    const MeetingCoachContext context = MeetingCoachGuidance{}.context(saying({QStringLiteral("pricing talk")}));
    EXPECT_EQ(context, MeetingCoachContext{});
    // 38 is the length of the bare frame {"brief":"","excerpts":[],"topics":[]}, which later
    // counts build on.
    EXPECT_EQ(context.encodedCount(), 38);
}

TEST(CoachGuidanceTest, NoSegmentsSelectOnlyTheBrief)
{
    MeetingCoachGuidance guidance;
    guidance.brief = QStringLiteral("Be brief.");
    guidance.topics = {topic(1, QStringLiteral("Pricing"))};
    guidance.references = {reference(1, QStringLiteral("Pricing.md"), QStringLiteral("pricing"))};
    // Without segments there are no words to match, so neither the topic nor the reference is
    // chosen, although both mention pricing. The brief does not depend on what was said and is
    // included regardless.
    const MeetingCoachContext context = guidance.context({});
    EXPECT_EQ(context.brief, guidance.brief);
    EXPECT_TRUE(context.topics.isEmpty());
    EXPECT_TRUE(context.excerpts.isEmpty());
}

TEST(CoachGuidanceTest, MatchingIgnoresCasePunctuationStopWordsAndSingleLetters)
{
    MeetingCoachGuidance guidance;
    guidance.topics = {topic(1, QStringLiteral("Discounts"), QStringLiteral("pricing followup")),
                       topic(2, QStringLiteral("On"), QStringLiteral("a x")),
                       topic(3, QStringLiteral("Follow"), QStringLiteral("up"))};
    // The hyphen separates two words, so the joined keyword "followup" does not match them. That
    // leaves topic 1 with one match against two for topic 3, and the result reverses the order of
    // the guidance. Words count whether they stand in a title or in the keywords.
    const MeetingCoachContext context = guidance.context(saying({QStringLiteral("Follow-up on PRICING.")}));
    // Topic 3 shares "follow" and "up"; topic 1 only "pricing"; topic 2 only
    // a stop word and a single letter.
    EXPECT_EQ(titlesOf(context), (QStringList{QStringLiteral("Follow"), QStringLiteral("Discounts")}));
}

TEST(CoachGuidanceTest, NewerSegmentsWeighMore)
{
    MeetingCoachGuidance guidance;
    // The topic with more matches is listed first on purpose. A tie would keep "Old" in front, so
    // the expected order shows that one word in the newest segment scores strictly higher than
    // three words spoken three segments earlier.
    guidance.topics = {topic(1, QStringLiteral("Old"), QStringLiteral("alpha beta gamma")),
                       topic(2, QStringLiteral("New"), QStringLiteral("delta"))};
    const QList<MeetingSegment> segments = saying({QStringLiteral("zeta"), QStringLiteral("alpha beta gamma"),
                                                   QStringLiteral("eta"), QStringLiteral("theta"),
                                                   QStringLiteral("delta")});
    // Only the last four count: the first segment is out of reach.
    EXPECT_EQ(titlesOf(guidance.context(segments)), (QStringList{QStringLiteral("New"), QStringLiteral("Old")}));
}

TEST(CoachGuidanceTest, EqualScoresKeepGuidanceOrderAndSkippedTopicsMakeRoom)
{
    MeetingCoachGuidance guidance;
    // The three topics match equally, so their order in the guidance decides. The second one's
    // note takes 1000 × 6 = 6000 units when escaped, too much for the context, so it is passed
    // over and the third moves up.
    guidance.topics = {topic(1, QStringLiteral("First"), QStringLiteral("budget")),
                       topic(2, QStringLiteral("Second"), QStringLiteral("budget"), QString(1000, QLatin1Char('\1'))),
                       topic(3, QStringLiteral("Third"), QStringLiteral("budget"))};
    const QList<MeetingSegment> segments = saying({QStringLiteral("the budget")});
    EXPECT_EQ(titlesOf(guidance.context(segments)), (QStringList{QStringLiteral("First"), QStringLiteral("Third")}));
    // With a short note the second topic fits, and the third is now left out although it would fit
    // as well: at most two topics are taken.
    guidance.topics[1].note = QStringLiteral("short");
    EXPECT_EQ(titlesOf(guidance.context(segments)), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
}

TEST(CoachGuidanceTest, LongLinesAreCutIntoPassagesAndTheBestIsExcerpted)
{
    // The text is one line of 700 + 700 + 100 characters and is cut every 700. The trailing space
    // completes the first passage, so "renewal" opens the second one whole instead of being split
    // by the cut.
    const QString first = QString(699, QLatin1Char('a')) + QLatin1Char(' ');
    const QString second = QStringLiteral("renewal ") + QString(692, QLatin1Char('b'));
    const QString third = QStringLiteral("renewal renewal") + QString(85, QLatin1Char('c'));
    MeetingCoachGuidance guidance;
    guidance.references = {reference(1, QStringLiteral("Notes.md"), first + second + third)};
    const MeetingCoachContext context = guidance.context(saying({QStringLiteral("renewal")}));
    ASSERT_EQ(context.excerpts.size(), 1);
    // Passages two and three tie (the word counts once); the earlier wins.
    EXPECT_EQ(context.excerpts.first(), (MeetingCoachExcerpt{QStringLiteral("Notes.md"), second}));
}

TEST(CoachGuidanceTest, BlankLinesAreDroppedAndLinesKeptUntrimmed)
{
    MeetingCoachGuidance guidance;
    // The text breaks at CRLF and also at the line separator U+2028. That gives "intro", a blank
    // line, the indented renewal line and "end".
    guidance.references = {
        reference(1, QStringLiteral("Notes"), QStringLiteral("intro\r\n \t\r\n  renewal terms \u2028end"))};
    const MeetingCoachContext context = guidance.context(saying({QStringLiteral("renewal")}));
    ASSERT_EQ(context.excerpts.size(), 1);
    // The excerpt is that one line with its outer spaces. Its short neighbours are not joined to
    // it, and no carriage return is left over.
    EXPECT_EQ(context.excerpts.first().text, QStringLiteral("  renewal terms "));
}

TEST(CoachGuidanceTest, OnlyTheTwoBestReferencesAreTried)
{
    // The best passage is written almost entirely in six-unit escapes, so it
    // never fits the budget.
    const QString unfitting = QStringLiteral("contract terms ") + QString(685, QLatin1Char('\1'));
    MeetingCoachGuidance guidance;
    guidance.references = {reference(1, QStringLiteral("Best"), unfitting),
                           reference(2, QStringLiteral("Second"), QStringLiteral("contract")),
                           reference(3, QStringLiteral("Third"), QStringLiteral("contract"))};
    const MeetingCoachContext context = guidance.context(saying({QStringLiteral("contract terms")}));
    // The best reference uses up one of the two tries even though it does not fit, so the third
    // does not move up. Topics behave differently: there, a skipped one makes room.
    EXPECT_EQ(titlesOf(context), (QStringList{QStringLiteral("Second")}));

    // Now the best reference fits, and the two tries yield two excerpts.
    guidance.references[0].text = QStringLiteral("contract terms");
    EXPECT_EQ(titlesOf(guidance.context(saying({QStringLiteral("contract terms")}))),
              (QStringList{QStringLiteral("Best"), QStringLiteral("Second")}));
}

TEST(CoachGuidanceTest, AnOverlongBriefIsShortenedFromItsEnd)
{
    MeetingCoachGuidance guidance;
    // Each of these characters is escaped to six units. 593 of them give 38 + 593 × 6 = 3596, and
    // one more would give 3602, which is over the budget. The brief is valid in itself; it is
    // shortened for the context, not rejected.
    guidance.brief = QString(1000, QLatin1Char('\1'));
    const MeetingCoachContext context = guidance.context({});
    EXPECT_EQ(context.brief, QString(593, QLatin1Char('\1')));
    EXPECT_EQ(context.encodedCount(), 3596);
}

TEST(CoachGuidanceTest, EncodedCountEscapesSlashesAndCountsUtf16)
{
    // The count treats a slash as two units, whereas the prompt sent to the model writes it
    // unescaped. It therefore measures the context's budget and is not the length of the final
    // text.
    MeetingCoachContext context;
    context.brief = QStringLiteral("a/b") + fourByte;
    // 38 + "a\/b" (4) + one surrogate pair (2).
    EXPECT_EQ(context.encodedCount(), 44);
}

TEST(CoachGuidanceTest, SourceTitlesListTopicsThenExcerpts)
{
    // Filled by hand, without any matching, so the order comes from sourceTitles and not from the
    // selection.
    MeetingCoachContext context;
    context.topics = {{QStringLiteral("Pricing"), QStringLiteral("n")},
                      {QStringLiteral("Renewal"), QStringLiteral("n")}};
    context.excerpts = {{QStringLiteral("Playbook.md"), QStringLiteral("t")}};
    EXPECT_EQ(context.sourceTitles(),
              (QStringList{QStringLiteral("Pricing"), QStringLiteral("Renewal"), QStringLiteral("Playbook.md")}));
}

TEST(CoachGuidanceTest, JsonRoundTripRequiresEveryKey)
{
    MeetingCoachGuidance guidance;
    guidance.brief = QStringLiteral("brief");
    guidance.topics = {topic(1, QStringLiteral("Pricing"), QStringLiteral("cost"))};
    guidance.references = {reference(1, QStringLiteral("Ref"), QStringLiteral("text"))};
    const QJsonObject json = guidance.toJson();
    EXPECT_EQ(MeetingCoachGuidance::fromJson(json), guidance);
    EXPECT_EQ(json.value(QStringLiteral("topics")).toArray().first().toObject().value(QStringLiteral("id")).toString(),
              QStringLiteral("00000000-0000-4000-8000-000000000001"));

    // An empty brief is valid, but a missing key is not read as an empty one: decoding throws
    // instead of filling in a default.
    QJsonObject missing = json;
    missing.remove(QStringLiteral("brief"));
    EXPECT_THROW(MeetingCoachGuidance::fromJson(missing), JsonDecodeError);
    // The entry has its three keys with string values, so the malformed id is what makes decoding
    // fail.
    QJsonObject badID = json;
    badID[QStringLiteral("references")] = QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("nope")},
                                                                 {QStringLiteral("title"), QStringLiteral("t")},
                                                                 {QStringLiteral("text"), QStringLiteral("x")}}};
    EXPECT_THROW(MeetingCoachGuidance::fromJson(badID), JsonDecodeError);
}
