/*
 * Checks how speaker turns found in the system audio are matched to transcript segments and how
 * the speakers are named. assign() gives a segment of the "others" track to a speaker whose turn
 * overlaps it long enough, covers enough of it and leads the next speaker clearly; otherwise the
 * segment stays with "others", and microphone segments stay "you". It returns the segments in
 * their input order together with a roster from speaker key to label. Turn ids become keys through
 * speakerKey(), and numbers follow the order of the turns, not of the segments won.
 */
#include "MeetingTranscription/SpeakerAssignment.h"

#include <gtest/gtest.h>

#include <limits>

namespace vrell {
namespace {

using SpeakerAssignment::Turn;

// Used as an end time, to show that segments and turns without a finite end are passed over.
const double infinity = std::numeric_limits<double>::infinity();

// Without a speakerID the segment carries its track's own id. Passing one stands for a key left
// from an earlier assignment, which assign() must replace.
MeetingSegment segment(MeetingTrack track, double start, double end, QString speakerID = {})
{
    MeetingSegment made;
    made.id = QUuid::createUuid();
    made.track = track;
    made.speakerID = speakerID.isEmpty() ? MeetingTracks::rawValue(track) : speakerID;
    made.start = start;
    made.end = end;
    made.text = QStringLiteral("words");
    return made;
}

// Runs a single segment under the default thresholds, so front() is the result for that segment.
QString assignedSpeaker(const MeetingSegment &input, const std::vector<Turn> &turns)
{
    return SpeakerAssignment::assign({input}, turns, {}).segments.front().speakerID;
}

TEST(SpeakerAssignmentTest, MakesSpeakerKeysOfBase64UrlText)
{
    const struct {
        QString id;
        QString key;
    } cases[] = {
        {"S1", "speaker:UzE"},   {"abc", "speaker:YWJj"}, {"1", "speaker:MQ"},
        {"???", "speaker:Pz8_"}, {"~~~", "speaker:fn5-"}, {QString::fromUtf8("é"), "speaker:w6k"},
    };
    for (const auto &test : cases)
        EXPECT_EQ(SpeakerAssignment::speakerKey(test.id), test.key) << test.id.toStdString();
}

TEST(SpeakerAssignmentTest, DecidesEachSystemAudioSegment)
{
    // The one-second length makes overlap in seconds and share of the segment the same number: a
    // turn from 7.0 to 8.5 overlaps by 0.5 s and covers half.
    const MeetingSegment eightToNine = segment(MeetingTrack::others, 8.0, 9.0);
    const QString a = SpeakerAssignment::speakerKey("A"), b = SpeakerAssignment::speakerKey("B");
    // Overlap is measured per turn, and turns with a quality below 0.5, a bad time range or an
    // empty id do not count. With A at 0.5, B from 8.375 overlaps by 0.625 and leads by 0.125,
    // which is enough; from 8.4375 the lead is 0.0625 and nobody wins. These are binary fractions,
    // so the comparisons are exact. Where one speaker has two turns of 0.15 s, neither is long
    // enough alone, although they cover the segment together.
    const struct {
        const char *name;
        MeetingSegment segment;
        std::vector<Turn> turns;
        QString speaker;
    } cases[] = {
        {"no turns", eightToNine, {}, "others"},
        {"every threshold met by equality", eightToNine, {{"A", 7.0, 8.5, 0.9f}}, a},
        {"the later speaker leads by 0.125", eightToNine, {{"A", 7.0, 8.5, 0.9f}, {"B", 8.375, 9.5, 0.9f}}, b},
        {"a lead of only 0.0625", eightToNine, {{"A", 7.0, 8.5, 0.9f}, {"B", 8.4375, 9.5, 0.9f}}, "others"},
        {"equal best overlaps", eightToNine, {{"A", 7.0, 8.5, 0.9f}, {"B", 8.5, 9.5, 0.9f}}, "others"},
        {"quality 0.49 ignored", eightToNine, {{"A", 8.0, 9.0, 0.49f}}, "others"},
        {"quality 0.5 used", eightToNine, {{"A", 8.0, 9.0, 0.5f}}, a},
        {"NaN quality", eightToNine, {{"A", 8.0, 9.0, std::numeric_limits<float>::quiet_NaN()}}, "others"},
        {"a turn of no length", eightToNine, {{"A", 8.5, 8.5, 0.9f}}, "others"},
        {"a turn starting before zero", eightToNine, {{"A", -1.0, 9.0, 0.9f}}, "others"},
        {"a turn without an end", eightToNine, {{"A", 8.0, infinity, 0.9f}}, "others"},
        {"a turn without an id", eightToNine, {{"", 8.0, 9.0, 0.9f}}, "others"},
        {"an id of one space", eightToNine, {{" ", 8.0, 9.0, 0.9f}}, SpeakerAssignment::speakerKey(" ")},
        {"a segment shorter than 0.2 s", segment(MeetingTrack::others, 8.0, 8.19), {{"A", 7.0, 9.0, 0.9f}}, "others"},
        {"two turns of one speaker do not add up",
         segment(MeetingTrack::others, 8.0, 8.3),
         {{"A", 7.0, 8.15, 0.9f}, {"A", 8.15, 8.3, 0.9f}},
         "others"},
        {"a turn ending where the segment starts", eightToNine, {{"A", 7.0, 8.0, 0.9f}}, "others"},
        {"a segment without an end", segment(MeetingTrack::others, 8.0, infinity), {{"A", 0.0, 100.0, 0.9f}}, "others"},
        {"an empty segment", segment(MeetingTrack::others, 8.0, 8.0), {{"A", 0.0, 100.0, 0.9f}}, "others"},
        {"an earlier speaker key is dropped", segment(MeetingTrack::others, 8.0, 9.0, "speaker:QQ"), {}, "others"},
        {"the microphone is always you",
         segment(MeetingTrack::you, 8.0, 9.0, "speaker:QQ"),
         {{"A", 8.0, 9.0, 0.9f}},
         "you"},
    };
    for (const auto &test : cases)
        EXPECT_EQ(assignedSpeaker(test.segment, test.turns), test.speaker) << test.name;
}

TEST(SpeakerAssignmentTest, NumbersSpeakersByTheirFirstTurn)
{
    const std::vector<MeetingSegment> segments{segment(MeetingTrack::you, 0, 1), segment(MeetingTrack::others, 5, 6),
                                               segment(MeetingTrack::others, 20, 21)};
    // S2 is listed second but starts at 1, before S1 at 5, so S1 becomes "Speaker 2". The roster
    // lists just the speakers who won a segment, which leaves S2 out.
    const std::vector<Turn> turns{{"S1", 5, 6, 0.9f}, {"S2", 1, 2, 0.9f}};
    const SpeakerAssignment::Assignment assignment = SpeakerAssignment::assign(segments, turns, {});
    const QMap<QString, QString> roster{{"you", "You"}, {"others", "Others"}, {"speaker:UzE", "Speaker 2"}};
    EXPECT_EQ(assignment.roster, roster) << "S2 took number 1 without winning a segment";
    // Must stop the test on a mismatch, since the lines below index into the result.
    ASSERT_EQ(assignment.segments.size(), 3u);
    EXPECT_EQ(assignment.segments[0].speakerID, "you");
    EXPECT_EQ(assignment.segments[1].speakerID, "speaker:UzE");
    EXPECT_EQ(assignment.segments[2].speakerID, "others");
    for (std::size_t index = 0; index < segments.size(); ++index) {
        // Puts the old speaker back into a copy, so that comparing whole segments covers the
        // remaining fields as well as the order.
        MeetingSegment unchanged = assignment.segments[index];
        unchanged.speakerID = segments[index].speakerID;
        EXPECT_EQ(unchanged, segments[index]) << "only the speaker changes";
    }

    // Equal times: b and a sort by id, so a takes the lower number.
    const std::vector<Turn> tied{{"b", 1, 2, 0.9f}, {"a", 1, 2, 0.9f}};
    // Both turns overlap this segment by 0.5 s, so neither leads and it stays with "others". That
    // also keeps a out of the roster, so its number cannot be seen here.
    const std::vector<MeetingSegment> both{segment(MeetingTrack::others, 0.5, 1.5)};
    EXPECT_EQ(SpeakerAssignment::assign(both, tied, {}).segments[0].speakerID, "others");
    // The third turn covers the later segment fully, 1.5 s against 0.5 s for b. a now wins and
    // enters the roster, where its number shows.
    const std::vector<Turn> aWins{{"b", 1, 2, 0.9f}, {"a", 1, 2, 0.9f}, {"a", 1.5, 3, 0.9f}};
    const std::vector<MeetingSegment> later{segment(MeetingTrack::others, 1.5, 3)};
    EXPECT_EQ(SpeakerAssignment::assign(later, aWins, {}).roster.value(SpeakerAssignment::speakerKey("a")),
              "Speaker 1");
}

TEST(SpeakerAssignmentTest, GivesThePlainRosterWithoutTurns)
{
    const std::vector<MeetingSegment> segments{segment(MeetingTrack::you, 0, 1),
                                               segment(MeetingTrack::others, 1, 2, "speaker:UzE")};
    // Without turns the stale key on the second segment is reset and gets no roster entry.
    const SpeakerAssignment::Assignment assignment = SpeakerAssignment::assign(segments, {}, {});
    EXPECT_EQ(assignment.roster, (QMap<QString, QString>{{"you", "You"}, {"others", "Others"}}));
    EXPECT_EQ(assignment.segments[0].speakerID, "you");
    EXPECT_EQ(assignment.segments[1].speakerID, "others");
}

TEST(SpeakerAssignmentTest, TreatsNegativeThresholdsAsZero)
{
    SpeakerAssignment::Configuration lenient;
    lenient.minimumOverlapDuration = -1;
    lenient.minimumCoverage = -1;
    lenient.minimumMargin = -1;
    const std::vector<MeetingSegment> segments{segment(MeetingTrack::others, 8.0, 9.0)};
    // A overlaps the segment by 0.1 s and B by 0.05 s. The default thresholds would refuse such a
    // short overlap and so small a lead; at zero, the longer overlap is enough for A to win.
    const std::vector<Turn> turns{{"A", 8.9, 9.5, 0.9f}, {"B", 8.95, 9.5, 0.9f}};
    EXPECT_EQ(SpeakerAssignment::assign(segments, turns, lenient).segments[0].speakerID,
              SpeakerAssignment::speakerKey("A"));
}

} // namespace
} // namespace vrell
