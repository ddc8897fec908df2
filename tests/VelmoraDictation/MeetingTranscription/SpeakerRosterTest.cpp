/*
 * Checks the roster that maps speaker keys to the labels shown for them. Building one from stored
 * labels repairs them, rename() changes the label of a known speaker, and registerSegments() adds
 * numbered labels for new speakers of the system audio. "you" and "others" are present with fixed
 * labels whatever was stored. Names pass through the cleaning that cleanName() shows, and existing
 * labels survive a later registration.
 */
#include "MeetingTranscription/SpeakerRoster.h"

#include <gtest/gtest.h>

namespace vrell {
namespace {

// start matters most here, because new speakers are numbered by when they first speak.
MeetingSegment spoken(MeetingTrack track, QString speakerID, double start)
{
    MeetingSegment made;
    made.id = QUuid::createUuid();
    made.track = track;
    made.speakerID = std::move(speakerID);
    made.start = start;
    made.end = start + 1;
    made.text = QStringLiteral("words");
    return made;
}

TEST(SpeakerRosterTest, RepairsAStoredRoster)
{
    // The fixed entries win over "Me" and "Them", runs of spaces shrink to one, and entries with a
    // blank name or an empty key are dropped.
    const SpeakerRoster roster(
        {{"you", "Me"}, {"speaker:QQ", "  Sales   Team  "}, {"speaker:Qg", "   "}, {"", "Nobody"}, {"others", "Them"}});
    EXPECT_EQ(roster.labels(),
              (QMap<QString, QString>{{"you", "You"}, {"others", "Others"}, {"speaker:QQ", "Sales Team"}}));
}

TEST(SpeakerRosterTest, CleansNames)
{
    // The longest name allowed. The accented case below repeats a letter and its combining mark 80
    // times, which is 160 UTF-16 units, and still passes: length is counted in visible characters,
    // not in units.
    const QString eighty(80, QLatin1Char('x'));
    // Whitespace, including line breaks and the no-break space, becomes single spaces and is
    // trimmed at the ends. Other control characters and the invisible joiner make the name invalid
    // rather than being removed. An empty result means that there is no usable name.
    const struct {
        QString name;
        std::optional<QString> clean;
    } cases[] = {
        {"Sales\t\nTeam", "Sales Team"},
        {"Sales\r\nTeam", "Sales Team"},
        {QString::fromUtf8("Sales\u00a0Team"), "Sales Team"},
        {"  Ana  ", "Ana"},
        {"", {}},
        {" \t ", {}},
        {eighty, eighty},
        {eighty + "x", {}},
        {QString::fromUtf8("e\u0301").repeated(80), QString::fromUtf8("e\u0301").repeated(80)},
        {"Ana\u0007", {}},
        {QString::fromUtf8("Ana\u200dBo"), {}},
    };
    for (const auto &test : cases)
        EXPECT_EQ(SpeakerRoster::cleanName(test.name), test.clean) << test.name.toStdString();
}

TEST(SpeakerRosterTest, RenamesOnlyKnownOtherSpeakersToCleanNames)
{
    SpeakerRoster roster({{"speaker:QQ", "Speaker 1"}});
    EXPECT_FALSE(roster.rename("you", "Boss"));
    EXPECT_FALSE(roster.rename("others", "Guests"));
    // This key is not in the roster, and renaming must not add it.
    EXPECT_FALSE(roster.rename("speaker:Zg", "Ana"));
    EXPECT_FALSE(roster.rename("speaker:QQ", QString(81, QLatin1Char('x'))));
    EXPECT_FALSE(roster.rename("speaker:QQ", QString::fromUtf8("Ana\u200dBo")));
    // The refused names must leave the old label in place.
    EXPECT_EQ(roster.labels().value("speaker:QQ"), "Speaker 1");
    EXPECT_TRUE(roster.rename("speaker:QQ", "  Ana \n Lopez "));
    EXPECT_EQ(roster.labels().value("speaker:QQ"), "Ana Lopez");
    EXPECT_TRUE(roster.rename("speaker:QQ", "Others")) << "names may repeat";
}

TEST(SpeakerRosterTest, NumbersNewSystemAudioSpeakers)
{
    SpeakerRoster roster({{"speaker:QQ", "Speaker 2"}});
    // Qw is listed first, but Qg speaks at 3 and Qw at 5, so Qg is numbered first and gets 1.
    // Number 2 is taken by the stored label, so Qw gets 3. The microphone segment, the empty id
    // and the plain "others" id add nothing.
    const std::vector<MeetingSegment> segments{
        spoken(MeetingTrack::others, "speaker:Qw", 5), spoken(MeetingTrack::others, "speaker:Qg", 3),
        spoken(MeetingTrack::you, "speaker:RA", 1),    spoken(MeetingTrack::others, "", 2),
        spoken(MeetingTrack::others, "others", 0),     spoken(MeetingTrack::others, "speaker:Qg", 9)};
    roster.registerSegments(segments);
    const QMap<QString, QString> expected{{"you", "You"},
                                          {"others", "Others"},
                                          {"speaker:QQ", "Speaker 2"},
                                          {"speaker:Qg", "Speaker 1"},
                                          {"speaker:Qw", "Speaker 3"}};
    EXPECT_EQ(roster.labels(), expected);

    roster.registerSegments(segments);
    EXPECT_EQ(roster.labels(), expected) << "registering again changes nothing";
    ASSERT_TRUE(roster.rename("speaker:Qg", "Ana"));
    // Qg is already known, so its new name is kept and no number is given out.
    roster.registerSegments(segments);
    EXPECT_EQ(roster.labels().value("speaker:Qg"), "Ana");
    EXPECT_EQ(roster.labels().size(), 5);
}

TEST(SpeakerRosterTest, NeverReusesANumberShownAndCountsOnFromTheLastGiven)
{
    SpeakerRoster roster({{"speaker:QQ", "Speaker 1"}});
    const std::vector<MeetingSegment> segments{spoken(MeetingTrack::others, "speaker:AA", 1),
                                               spoken(MeetingTrack::others, "speaker:BB", 2)};
    // The rename takes "Speaker 1" out of the labels and puts "Speaker 3" in. Numbers are checked
    // against the labels now in the roster, so AA gets 1 and BB gets 2.
    ASSERT_TRUE(roster.rename("speaker:QQ", "Speaker 3"));
    roster.registerSegments(segments);
    EXPECT_EQ(roster.labels().value("speaker:AA"), "Speaker 1");
    EXPECT_EQ(roster.labels().value("speaker:BB"), "Speaker 2");
}

} // namespace
} // namespace vrell
