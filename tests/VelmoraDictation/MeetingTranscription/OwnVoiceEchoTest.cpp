/*
 * Checks the decision whether a system-audio segment repeats what a microphone segment says at the
 * same time. isEcho() takes the microphone segment first and the system one second, and weighs
 * their tracks, their overlap in time and their words. tokens() shows how text is folded into
 * words, which explains why case and punctuation do not matter in the pair cases. The helpers
 * build segments that differ just in what a case needs, and the functions under test keep no state
 * between calls.
 */
#include "MeetingTranscription/MeetingOwnVoiceEcho.h"

#include <gtest/gtest.h>

namespace vrell {
namespace {

// rawText stays empty unless a case sets it; the comparison then falls back to text.
MeetingSegment segment(MeetingTrack track, double start, double end, QString text,
                       std::optional<QString> rawText = std::nullopt)
{
    MeetingSegment made;
    made.id = QUuid::createUuid();
    made.track = track;
    made.speakerID = MeetingTracks::rawValue(track);
    made.start = start;
    made.end = end;
    made.text = std::move(text);
    made.rawText = std::move(rawText);
    return made;
}

MeetingSegment mic(double start, double end, QString text, std::optional<QString> rawText = std::nullopt)
{
    return segment(MeetingTrack::you, start, end, std::move(text), std::move(rawText));
}

MeetingSegment sys(double start, double end, QString text, std::optional<QString> rawText = std::nullopt)
{
    return segment(MeetingTrack::others, start, end, std::move(text), std::move(rawText));
}

TEST(OwnVoiceEchoTest, FoldsTextIntoWords)
{
    // Letters are lowered and anything that is neither letter, digit nor mark ends a word, so
    // "Don't" gives "don" and "t", while "42x" stays whole.
    EXPECT_EQ(MeetingOwnVoiceEcho::tokens(QStringLiteral("Don't STOP, now...  Ünïcode 42x")),
              (QStringList{"don", "t", "stop", "now", "ünïcode", "42x"}));
    EXPECT_EQ(MeetingOwnVoiceEcho::tokens(QStringLiteral(" -- ")), QStringList{});
    // The combining accents are neither split off nor merged with their letter: the word comes
    // back in the same decomposed form.
    EXPECT_EQ(MeetingOwnVoiceEcho::tokens(QStringLiteral("e\u0301te\u0301")), QStringList{"e\u0301te\u0301"})
        << "marks belong to their word";
}

TEST(OwnVoiceEchoTest, DecidesEachPair)
{
    const QString words = QStringLiteral("we ship the release on friday");
    // Nine words, enough for the tolerance of one changed letter. The six words of the shorter
    // text must match exactly, as the "releasf" case shows.
    const QString longWords = QStringLiteral("please remember the quarterly planning meeting happens tomorrow morning");
    // Time needs at least 0.25 s of overlap and also a large enough share of the shorter segment:
    // 0.4 s of 0.6 s is about 67 % and fails, 0.25 s of 0.25 s passes. Text needs three words and
    // 12 joined characters: "abcd efg hijk" has 11 and fails, and two long words fail despite
    // their 18. In a long text one long word may differ by one substituted letter; a changed
    // length, a digit, a short word or a second changed word rules the pair out.
    const struct {
        const char *name;
        MeetingSegment microphone;
        MeetingSegment system;
        bool echo;
    } cases[] = {
        {"same words, same time", mic(0, 2, words), sys(0.1, 2.1, words), true},
        {"case and punctuation differ", mic(0, 2, words), sys(0, 2, "We ship, the release on Friday!"), true},
        {"overlap 0.4 of a 0.6 s segment", mic(0, 2, words), sys(1.6, 2.2, words), false},
        {"overlap exactly 0.25 s of 0.25 s", mic(0, 1, words), sys(0.75, 1.0, words), true},
        {"overlap under 0.25 s", mic(0, 1, words), sys(0.76, 1.0, words), false},
        {"no overlap", mic(0, 1, words), sys(1, 2, words), false},
        {"same track twice", mic(0, 2, words), mic(0, 2, words), false},
        {"arguments swapped", sys(0, 2, words), mic(0, 2, words), false},
        {"empty microphone segment", mic(1, 1, words), sys(0, 2, words), false},
        {"empty system segment", mic(0, 2, words), sys(1, 1, words), false},
        {"four words, 14 characters", mic(0, 2, "abcd defg hij klm"), sys(0, 2, "abcd defg hij klm"), true},
        {"three words of two characters", mic(0, 2, "ab cd ef"), sys(0, 2, "ab cd ef"), false},
        {"joined length 11", mic(0, 2, "abcd efg hijk"), sys(0, 2, "abcd efg hijk"), false},
        {"joined length 12", mic(0, 2, "abcd efgh ijkl"), sys(0, 2, "abcd efgh ijkl"), true},
        {"two words", mic(0, 2, "wonderful afternoon"), sys(0, 2, "wonderful afternoon"), false},
        {"an apostrophe splits a word", mic(0, 2, "we don't ship today"), sys(0, 2, "we dont ship today"), false},
        {"different word counts", mic(0, 2, words), sys(0, 2, words + " please"), false},
        {"one word differs in a short text", mic(0, 2, words), sys(0, 2, "we ship the releasf on friday"), false},
        {"one long word, one letter substituted", mic(0, 4, longWords),
         sys(0, 4, "please remember the quarterlx planning meeting happens tomorrow morning"), true},
        {"one long word against its plural", mic(0, 4, longWords),
         sys(0, 4, "please remember the quarterly plannings meeting happens tomorrow morning"), false},
        {"two long words substituted", mic(0, 4, longWords),
         sys(0, 4, "please remember the quarterlx planning meeting happens tomorrpw morning"), false},
        {"a short word substituted", mic(0, 4, longWords),
         sys(0, 4, "please remember thx quarterly planning meeting happens tomorrow morning"), false},
        {"a long word with a digit",
         mic(0, 4, "please remember the quarterly planning meeting happens tomorrow morning"),
         sys(0, 4, "please remember the quarterl9 planning meeting happens tomorrow morning"), false},
        {"raw texts compared, not the polished ones", mic(0, 2, "Ship it.", words), sys(0, 2, "Ship.", words), true},
        {"raw text differs although polished agrees", mic(0, 2, words, "um we ship the release on friday"),
         sys(0, 2, words), false},
    };
    // EXPECT rather than ASSERT lets the remaining pairs run after a failure, and the name tells
    // which one failed.
    for (const auto &test : cases) {
        EXPECT_EQ(MeetingOwnVoiceEcho::isEcho(test.microphone, test.system), test.echo) << test.name;
    }
}

} // namespace
} // namespace vrell
