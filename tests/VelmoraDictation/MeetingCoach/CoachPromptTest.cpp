/*
 * Checks how MeetingCoachPrompt turns a record, guidance and the previous suggestion into a model
 * request. prepare validates the guidance, picks and clips the latest usable turns, adds the
 * matching guidance, and shrinks the result until instructions and prompt fit in 10,000 bytes
 * together. The tests mostly read the prompt back as JSON and look at its turns and guidance,
 * while one compares the exact text. The fingerprint returned beside the request identifies the
 * turns and guidance, leaving out the previous suggestion.
 */
#include "CoachTestValues.h"
#include "MeetingCoach/MeetingCoachPrompt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <limits>

using namespace vrell;
using namespace vrell::testing;

namespace {

// Keeps the segments in the order given, so a test can pass them unsorted and see what prepare
// makes of them.
MeetingRecord recordOf(const QList<MeetingSegment> &segments)
{
    MeetingRecord record;
    record.id = numberedID(999);
    record.segments = segments;
    return record;
}

// A prompt that is not valid JSON gives an empty object here, so such a fault shows up as missing
// values in the checks that follow.
QJsonObject payloadOf(const MeetingCoachPrompt::Prepared &prepared)
{
    return QJsonDocument::fromJson(prepared.request.prompt.toUtf8()).object();
}

QJsonArray turnsOf(const MeetingCoachPrompt::Prepared &prepared)
{
    return payloadOf(prepared).value(QStringLiteral("transcript")).toArray();
}

// An index past the end gives an empty string, not a crash, because Qt returns an undefined value
// for it.
QString turnText(const QJsonArray &turns, qsizetype index)
{
    return turns.at(index).toObject().value(QStringLiteral("text")).toString();
}

const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");

} // namespace

TEST(CoachPromptTest, WritesTheInstructionsAndACompactSortedPayload)
{
    // The size is pinned because the instructions count towards the request's byte limit; the
    // shrinking test below adds the same 949.
    EXPECT_EQ(MeetingCoachPrompt::instructions().toUtf8().size(), 949);
    const auto prepared = MeetingCoachPrompt::prepare(recordOf({spoken(1, 0, QStringLiteral("Hi/there \"you\""))}),
                                                      MeetingCoachGuidance{}, QStringLiteral("Ask why"));
    EXPECT_EQ(prepared.request.instructions, MeetingCoachPrompt::instructions());
    EXPECT_EQ(prepared.request.maximumResponseTokens, 192);
    // The exact text fixes the format: keys in alphabetical order, no spaces between them, quotes
    // escaped and the slash left alone. Empty guidance still writes its three keys.
    EXPECT_EQ(prepared.request.prompt,
              QStringLiteral("{\"guidance\":{\"brief\":\"\",\"excerpts\":[],\"topics\":[]},\"previousSuggestion\":"
                             "\"Ask why\",\"transcript\":[{\"speaker\":\"You\",\"text\":\"Hi/there \\\"you\\\"\"}]}"));
    EXPECT_EQ(prepared.fingerprint.size(), 64);
    EXPECT_EQ(prepared.fingerprint, prepared.fingerprint.toLower());
    EXPECT_TRUE(prepared.sourceTitles.isEmpty());
}

TEST(CoachPromptTest, NeedsAUsableSegmentAndValidGuidanceFirst)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // Three ways for a segment to be unusable: blank text, an infinite end and a start that is not
    // a number. The last two have proper words, so their times alone rule them out.
    MeetingSegment endless = spoken(2, 1, QStringLiteral("words"));
    endless.end = infinity;
    MeetingSegment unknownStart = spoken(3, std::numeric_limits<double>::quiet_NaN(), QStringLiteral("words"));
    const MeetingRecord unusable = recordOf({spoken(1, 0, QStringLiteral(" \n\t")), endless, unknownStart});
    EXPECT_EQ(coachError([&] { MeetingCoachPrompt::prepare(unusable, {}, {}); }),
              MeetingCoachError::Kind::emptyTranscript);

    // The record is still the unusable one, so both errors are possible. Getting invalidGuidance
    // shows that the guidance is checked before the transcript.
    MeetingCoachGuidance invalid;
    invalid.topics = {topic(1, QStringLiteral(" "))};
    EXPECT_EQ(coachError([&] { MeetingCoachPrompt::prepare(unusable, invalid, {}); }),
              MeetingCoachError::Kind::invalidGuidance);
}

TEST(CoachPromptTest, TakesTheTenLatestTurnsInTimeThenIdOrder)
{
    QList<MeetingSegment> segments;
    // Added from newest to oldest, so the expected order can only come from sorting.
    for (int number = 12; number >= 1; --number)
        segments.append(spoken(number, number, QStringLiteral("turn %1").arg(number)));
    // Same start as segment 12: the id text decides.
    segments.prepend(spoken(20, 12, QStringLiteral("late"), MeetingTrack::others));
    const QJsonArray turns = turnsOf(MeetingCoachPrompt::prepare(recordOf(segments), {}, {}));
    // Of the 13 segments the three oldest drop out. That leaves turns 4 to 12, which are nine, and
    // "late" as the tenth.
    ASSERT_EQ(turns.size(), 10);
    EXPECT_EQ(turnText(turns, 0), QStringLiteral("turn 4"));
    EXPECT_EQ(turnText(turns, 8), QStringLiteral("turn 12"));
    EXPECT_EQ(turnText(turns, 9), QStringLiteral("late"));
    EXPECT_EQ(turns.at(9).toObject().value(QStringLiteral("speaker")).toString(), QStringLiteral("Others"));
}

TEST(CoachPromptTest, LabelsTurnsByTrackOnly)
{
    // Each segment has a speaker id that could suggest another label, but the track alone decides
    // between "You" and "Others", and the id does not appear as the speaker.
    MeetingSegment named = spoken(1, 0, QStringLiteral("mine"));
    named.speakerID = QStringLiteral("speaker-2");
    MeetingSegment separated = spoken(2, 1, QStringLiteral("theirs"), MeetingTrack::others);
    separated.speakerID = QStringLiteral("speaker-1");
    const QJsonArray turns = turnsOf(MeetingCoachPrompt::prepare(recordOf({named, separated}), {}, {}));
    EXPECT_EQ(turns.at(0).toObject().value(QStringLiteral("speaker")).toString(), QStringLiteral("You"));
    EXPECT_EQ(turns.at(1).toObject().value(QStringLiteral("speaker")).toString(), QStringLiteral("Others"));
}

TEST(CoachPromptTest, ClipsTurnsAndThePreviousSuggestion)
{
    // The letters show which end survives. A turn keeps its last 500 characters, the most recent
    // words, while the previous suggestion keeps its first 400.
    const QString long600 = QString(100, QLatin1Char('a')) + QString(500, QLatin1Char('b'));
    const auto prepared = MeetingCoachPrompt::prepare(
        recordOf({spoken(1, 0, long600), spoken(2, 1, flag.repeated(500))}), {},
        QString(400, QLatin1Char('p')) + QString(600, QLatin1Char('q')));
    const QJsonArray turns = turnsOf(prepared);
    EXPECT_EQ(turnText(turns, 0), QString(500, QLatin1Char('b')));
    // 500 flags are within the character limit but take 4000 bytes. A second limit of 2000 bytes
    // leaves 250, cut between whole flags.
    EXPECT_EQ(turnText(turns, 1), flag.repeated(250));
    EXPECT_EQ(payloadOf(prepared).value(QStringLiteral("previousSuggestion")).toString(),
              QString(400, QLatin1Char('p')));
}

TEST(CoachPromptTest, FingerprintIgnoresThePreviousSuggestionOnly)
{
    MeetingCoachGuidance guidance;
    guidance.topics = {topic(1, QStringLiteral("Pricing"))};
    const MeetingRecord record = recordOf({spoken(1, 0, QStringLiteral("about pricing"))});
    const auto first = MeetingCoachPrompt::prepare(record, guidance, {});
    const auto withPrevious = MeetingCoachPrompt::prepare(record, guidance, QStringLiteral("Ask about the budget"));
    EXPECT_NE(first.request.prompt, withPrevious.request.prompt);
    EXPECT_EQ(first.fingerprint, withPrevious.fingerprint);
    EXPECT_EQ(first.sourceTitles, QStringList{QStringLiteral("Pricing")});

    // The added mark does not change which topic matches, so the new fingerprint comes from the
    // transcript text alone.
    const auto otherText = MeetingCoachPrompt::prepare(recordOf({spoken(1, 0, QStringLiteral("about pricing!"))}),
                                                       guidance, {});
    EXPECT_NE(otherText.fingerprint, first.fingerprint);
    // The topic is selected for this record, so its note is part of the request and a change to it
    // has to show.
    guidance.topics.first().note = QStringLiteral("another note");
    EXPECT_NE(MeetingCoachPrompt::prepare(record, guidance, {}).fingerprint, first.fingerprint);
}

TEST(CoachPromptTest, ShrinksExcerptsThenTopicsThenOldTurnsThenTheBrief)
{
    const QString fourByte = QStringLiteral("\U0001F600");
    MeetingCoachGuidance guidance;
    // Each of these letters takes two bytes, so the brief is 1000 units in the context's budget
    // but 2000 bytes in the request.
    guidance.brief = QString(1000, QChar(u'\u00E9'));
    guidance.topics = {topic(1, QStringLiteral("Alpha"), {}, QString(1000, QLatin1Char('n'))),
                       topic(2, QStringLiteral("Beta"), {}, QString(1000, QLatin1Char('m')))};
    guidance.references = {reference(1, QStringLiteral("Alpha ref"), QString(700, QLatin1Char('r'))),
                           reference(2, QStringLiteral("Beta ref"), QString(700, QLatin1Char('s')))};
    QList<MeetingSegment> segments;
    // 11 + 489 characters are exactly 500, so the turns are not clipped and their sizes stay
    // predictable.
    for (int number = 0; number < 10; ++number)
        segments.append(spoken(number, number, QStringLiteral("alpha beta ") + QString(489, QLatin1Char('x'))));

    // The context holds the brief and both topics (the excerpts do not fit
    // its own budget); dropping the last topic brings the request within
    // 10,000 bytes.
    const auto shrunk = MeetingCoachPrompt::prepare(recordOf(segments), guidance, {});
    EXPECT_EQ(shrunk.sourceTitles, QStringList{QStringLiteral("Alpha")});
    EXPECT_EQ(turnsOf(shrunk).size(), 10);
    EXPECT_LE(shrunk.request.prompt.toUtf8().size() + 949, 10000);

    // Four-byte turns force every guidance entry out, then old turns.
    for (MeetingSegment &segment : segments)
        segment.text = QStringLiteral("alpha beta ") + fourByte.repeated(489);
    // A turn is now 11 + 489 × 4 = 1967 bytes, just under its own limit of 2000. Three of them
    // with the 2000 byte brief and the 949 byte instructions come to about 9,000 bytes; a fourth
    // would pass 10,000.
    const auto turnsDropped = MeetingCoachPrompt::prepare(recordOf(segments), guidance, {});
    EXPECT_TRUE(turnsDropped.sourceTitles.isEmpty());
    EXPECT_EQ(turnsOf(turnsDropped).size(), 3);
    // The last remaining turn is the newest one, uncut: turns are dropped whole, starting with the
    // oldest.
    EXPECT_EQ(turnText(turnsOf(turnsDropped), 2), segments.last().text);

    // Two turns left and a brief over 800 bytes: the brief is halved.
    MeetingCoachGuidance briefOnly;
    // The brief takes 4000 bytes, the two turns 3934, the suggestion 400 × 3 = 1200 and the
    // instructions 949, which is already 10,083 before any JSON around them. Halving the brief to
    // 2000 bytes is enough, so both turns stay.
    briefOnly.brief = fourByte.repeated(1000);
    const auto halved = MeetingCoachPrompt::prepare(recordOf(segments.first(2)), briefOnly,
                                                    QString(400, QChar(u'\u4E2D')));
    EXPECT_EQ(payloadOf(halved).value(QStringLiteral("guidance")).toObject().value(QStringLiteral("brief")).toString(),
              fourByte.repeated(500));
    EXPECT_EQ(turnsOf(halved).size(), 2);
}

TEST(CoachPromptTest, ByteClippingNeverSplitsACodePoint)
{
    // The characters take 1, 1, 2, 4 and 1 bytes, 9 in total. With a limit of 3 the prefix stops
    // after "ab", since the next letter would end at byte 4. With 4 the suffix is still "c",
    // because the emoji needs 5 bytes together with it. A negative limit acts like zero, and one
    // above 9 returns the whole text.
    const QString text = QStringLiteral("ab\u00E9\U0001F600c");
    const struct {
        qsizetype maximum;
        QString prefix;
        QString suffix;
    } cases[] = {
        {-1, {}, {}},
        {0, {}, {}},
        {3, QStringLiteral("ab"), QStringLiteral("c")},
        {4, QStringLiteral("ab\u00E9"), QStringLiteral("c")},
        {5, QStringLiteral("ab\u00E9"), QStringLiteral("\U0001F600c")},
        {100, text, text},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(MeetingCoachPrompt::prefixBytes(text, testCase.maximum), testCase.prefix) << testCase.maximum;
        EXPECT_EQ(MeetingCoachPrompt::suffixBytes(text, testCase.maximum), testCase.suffix) << testCase.maximum;
    }
}
