/*
 * Checks how an action item's owner and due wording are tested against the meeting segments it
 * cites. Most of the work is a table: small builders make segments, items and expected outcomes,
 * and one loop hands each row to OwnerGrounding::ground and compares the result field by field. A
 * row passes when a backed claim comes back with the roster's name, its speaker key and the due
 * wording as spoken, and a claim without backing comes back with its owner cleared. A second test
 * covers the list overload, where order and the independence of items matter.
 */
#include "MeetingSummary/OwnerGrounding.h"

#include <gtest/gtest.h>
#include <limits>

using namespace vrell;

namespace {

// Builds the same id for the same number, so an item can cite a segment by number alone: 1 becomes
// the id ending in 000000000001, padded with zeros to twelve digits. The number is a label and not
// a position in time; one case lists segments 1, 3, 2 in that order. Giving two segments the same
// number is how a case makes an ambiguous source.
QUuid segmentID(int number)
{
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(number, 12, 10, QChar(u'0')));
}

// Segment `number` said by `speaker`; the speaker "you" is on the microphone
// track unless `track` says otherwise.
MeetingSegment said(int number, const QString &speaker, double start, double end, const QString &text,
                    std::optional<MeetingTrack> track = std::nullopt)
{
    MeetingSegment segment;
    segment.id = segmentID(number);
    segment.speakerID = speaker;
    segment.track = track.value_or(speaker == QStringLiteral("you") ? MeetingTrack::you : MeetingTrack::others);
    // Times are copied unchecked, since several cases need a segment that ends before it starts,
    // starts below zero or holds NaN or infinity.
    segment.start = start;
    segment.end = end;
    segment.text = text;
    return segment;
}

// Builds an item the way the model would claim it, with owner and due exactly as given, stray
// spaces and case included. It leaves ownerSpeakerID alone; withSpeakerID() adds that where a case
// needs it. The id is random, so a result with the same id must stem from this very item.
MeetingActionItem item(const QString &task, const std::optional<QString> &owner, const std::optional<QString> &due,
                       const QList<int> &sources)
{
    MeetingActionItem action;
    action.id = QUuid::createUuid();
    action.task = task;
    action.owner = owner;
    action.due = due;
    // Order and repeats are kept: {1, 1} cites the same segment twice, which one case expects to
    // void the item, and {} leaves it without sources.
    for (const int source : sources)
        action.sourceSegmentIDs.append(segmentID(source));
    return action;
}

// Maps speaker key to display name, so an owner is looked up by value and the key is the answer:
// "Speaker 2" gives "speaker-2". Being listed is not enough to own a task. "Others" is here, yet a
// case expects it to stay unbacked because it stands for a whole track and not for one person.
const QMap<QString, QString> roster{
    {QStringLiteral("you"), QStringLiteral("You")},
    {QStringLiteral("speaker-2"), QStringLiteral("Speaker 2")},
    {QStringLiteral("others"), QStringLiteral("Others")},
};

// Holds just the four fields that grounding may change. The optionals matter: std::nullopt and an
// empty string compare unequal, so a cleared owner has to be absent and not merely blank.
struct Expected {
    std::optional<QString> owner;
    std::optional<QString> ownerSpeakerID;
    // Spelled as the segment has it and not as the item claims it. An item saying "friday" against
    // "by Friday" is expected to come back with "Friday".
    std::optional<QString> due;
    MeetingGrounding grounding = MeetingGrounding::unbacked;
};

// Expects owner and speaker key to be cleared together. The due wording is normally cleared as
// well; pass it for a row where the commitment itself is found but the name is not settled. The
// row with two roster names that compare equal does this and keeps "Friday".
Expected unbacked(std::optional<QString> due = std::nullopt)
{
    return {std::nullopt, std::nullopt, std::move(due), MeetingGrounding::unbacked};
}

// Takes the roster's name and its key as a pair, because a backed owner needs both. Leave due out
// also when the item claims one that the transcript does not bear out: the owner then stands and
// the due wording is dropped.
Expected grounded(const QString &owner, const QString &speakerID, std::optional<QString> due = std::nullopt)
{
    return {owner, speakerID, std::move(due), MeetingGrounding::grounded};
}

// One table row, filled by position, so a new field in the middle would shift the values in the
// rows below. The name describes the situation and is what a failing run prints.
struct GroundingCase {
    const char *name;
    QList<MeetingSegment> segments;
    MeetingActionItem item;
    Expected expected;
    // Rows that leave this out get the shared roster; rows about odd or clashing names bring their
    // own, which replaces the shared one entirely. The :: is needed because a plain roster in this
    // initializer would mean the member itself.
    QMap<QString, QString> roster = ::roster;
};

// The table below copies these strings and the roster while the program starts. Objects in one
// source file are initialized in the order they are defined, so they have to stay above it; moved
// below, they would be read before they are constructed.
const QString sendReport = QStringLiteral("Send report");
const QString you = QStringLiteral("You");
const QString speaker2 = QStringLiteral("Speaker 2");
// This and the answer only work as a pair. The request names the person and the task, while the
// answer says yes without naming the task, so a row that cites the answer alone is expected to
// stay unbacked.
const QString request = QStringLiteral("Speaker 2, can you send the report?");
const QString answer = QStringLiteral("Sure, I'll do it.");
// Ordered comparisons with NaN are false, so a check that merely asks whether start is greater
// than end lets it through. Infinity passes that check too when it is the end, which is why both
// have rows of their own.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// Adds the speaker key that the model claims. The row using it names "You" but claims "speaker-2";
// the two disagree, and the expected result is no owner instead of a choice between them.
MeetingActionItem withSpeakerID(MeetingActionItem action, const QString &speakerID)
{
    action.ownerSpeakerID = speakerID;
    return action;
}

// Lets the recognizer's text differ from the displayed text. In the row using it the displayed
// text promises the report and the raw text refuses it, and the expected result follows the raw
// text.
MeetingSegment withRawText(MeetingSegment segment, const QString &rawText)
{
    segment.rawText = rawText;
    return segment;
}

// Rows often come in pairs that differ in one detail, so a rule shows in where the outcome flips.
// Gaps run from the end of one segment to the start of the next: a request ending at 3 is answered
// in time at 33, a gap of 30, but not at 34. Likewise a bare "No, not that." at 34 takes back a
// commitment that ended at 4, while at 44 it no longer does; a negation naming the report still
// counts there. Keep both rows of a pair when a limit changes.
const QList<GroundingCase> cases{
    // Commitments and their due wording.
    {"commitment with its due wording as the segment writes it",
     {said(1, "you", 0, 4, "I'll send the report to the board by Friday.")},
     item("Send report to board", you, "friday", {1}),
     grounded(you, "you", "Friday")},
    {"due wording the segment does not say",
     {said(1, "you", 0, 4, "I'll send the report to the board by Friday.")},
     item("Send report to board", you, "next week", {1}),
     grounded(you, "you")},
    {"due wording only before the last mention of the task",
     {said(1, "you", 0, 4, "I'll send the report by Friday and the report again.")},
     item(sendReport, you, "Friday", {1}),
     grounded(you, "you")},
    {"commitment opening with a yes and a curly apostrophe",
     {said(1, "you", 0, 4, QStringLiteral("Okay, I\u2019ll send the report tomorrow."))},
     item(sendReport, you, "tomorrow", {1}),
     grounded(you, "you", "tomorrow")},
    {"the recognizer's text is what counts",
     {withRawText(said(1, "you", 0, 4, "I'll send the report."), "I will not send the report.")},
     item(sendReport, you, std::nullopt, {1}),
     unbacked()},
    {"delegation to someone else",
     {said(1, "you", 0, 4, "I'll ask them to send the report.")},
     item(sendReport, you, std::nullopt, {1}),
     unbacked()},
    {"negated commitment",
     {said(1, "you", 0, 4, "I will not send the report")},
     item(sendReport, you, std::nullopt, {1}),
     unbacked()},
    {"hypothetical commitment",
     {said(1, "you", 0, 4, "Maybe I'll send the report")},
     item(sendReport, you, std::nullopt, {1}),
     unbacked()},
    {"quotation",
     {said(1, "you", 0, 4, "I'll send the \"report\".")},
     item(sendReport, you, std::nullopt, {1}),
     unbacked()},
    {"commitment that does not open the segment, with its due wording",
     {said(1, "you", 0, 4, "By Friday I'll send the report.")},
     item(sendReport, you, "Friday", {1}),
     unbacked()},
    {"commitment whose first term is not the task's",
     {said(1, "you", 0, 4, "I'll quickly send the report")},
     item(sendReport, you, std::nullopt, {1}),
     unbacked()},
    {"commitment asked as a question",
     {said(1, "you", 0, 4, "I'll send the report?")},
     item(sendReport, you, std::nullopt, {1}),
     unbacked()},
    {"the microphone's speaker on the system-audio track",
     {said(1, "you", 0, 4, "I'll send the report.", MeetingTrack::others)},
     item(sendReport, you, std::nullopt, {1}),
     unbacked()},
    {"commitment by someone else than the owner",
     {said(1, "speaker-2", 0, 4, "I'll send the report.")},
     item(sendReport, you, std::nullopt, {1}),
     unbacked()},

    // The other languages of the word lists.
    {"French commitment with its due wording",
     {said(1, "you", 0, 4, "Je vais envoyer le rapport vendredi.")},
     item("Envoyer le rapport", you, "Vendredi", {1}),
     grounded(you, "you", "vendredi")},
    {"German commitment",
     {said(1, "you", 0, 4, "Ich werde den Bericht senden.")},
     item("Bericht senden", you, std::nullopt, {1}),
     grounded(you, "you")},
    {"German commitment negated",
     {said(1, "you", 0, 4, "Ich werde den Bericht nicht senden.")},
     item("Bericht senden", you, std::nullopt, {1}),
     unbacked()},
    {"Spanish commitment",
     {said(1, "you", 0, 4, "Me encargo de preparar la agenda.")},
     item("Preparar agenda", you, std::nullopt, {1}),
     grounded(you, "you")},
    {"Portuguese commitment written with a combining accent",
     {said(1, "you", 0, 4, QStringLiteral("Eu vou enviar o relato\u0301rio."))},
     item(QStringLiteral("Enviar relat\u00f3rio"), you, std::nullopt, {1}),
     grounded(you, "you")},

    // The owner's name against the roster.
    {"owner text in other case and with spaces takes the roster's name",
     {said(1, "speaker-2", 0, 4, "I'll send the report.")},
     item(sendReport, "  speaker 2 \n", std::nullopt, {1}),
     grounded(speaker2, "speaker-2")},
    {"two roster names that compare equal; the due wording still stands",
     {said(1, "speaker-3", 0, 4, "I'll send the report by Friday.")},
     item(sendReport, "Speaker 3", "Friday", {1}),
     unbacked("Friday"),
     {{"speaker-3", "Speaker 3"}, {"speaker-4", "speaker 3 "}}},
    {"owner not on the roster",
     {said(1, "you", 0, 4, "I'll send the report.")},
     item(sendReport, "Ana", std::nullopt, {1}),
     unbacked()},
    {"blank owner",
     {said(1, "you", 0, 4, "I'll send the report.")},
     item(sendReport, " ", std::nullopt, {1}),
     unbacked()},
    {"the system-audio track's speakers as a whole",
     {said(1, "others", 0, 4, "I'll send the report.")},
     item(sendReport, "Others", std::nullopt, {1}),
     unbacked()},
    {"a speaker named Unknown",
     {said(1, "speaker-5", 0, 4, "I'll send the report.")},
     item(sendReport, "Unknown", std::nullopt, {1}),
     unbacked(),
     {{"speaker-5", "Unknown"}}},
    {"a speaker named OTHERS",
     {said(1, "speaker-5", 0, 4, "I'll send the report.")},
     item(sendReport, "OTHERS", std::nullopt, {1}),
     unbacked(),
     {{"speaker-5", "OTHERS"}}},
    {"model's speaker key differs from the one the name selects",
     {said(1, "you", 0, 4, "I'll send the report.")},
     withSpeakerID(item(sendReport, you, std::nullopt, {1}), "speaker-2"),
     unbacked()},
    {"task of stop words only",
     {said(1, "you", 0, 4, "I'll do it.")},
     item("Do it", you, std::nullopt, {1}),
     unbacked()},

    // Requests answered by name.
    {"request by name answered at once; the due wording comes from the question",
     {said(1, "you", 0, 3, "Speaker 2, can you send the report by Friday?"), said(2, "speaker-2", 10, 12, answer)},
     item(sendReport, speaker2, "Friday", {1, 2}),
     grounded(speaker2, "speaker-2", "Friday")},
    {"request with a full-width colon after the name",
     {said(1, "you", 0, 3, QStringLiteral("Speaker 2\uff1a can you send the report?")),
      said(2, "speaker-2", 10, 12, answer)},
     item(sendReport, QStringLiteral("Speaker\u00a02"), std::nullopt, {1, 2}),
     grounded(speaker2, "speaker-2")},
    {"answer 30 seconds after the request",
     {said(1, "you", 0, 3, request), said(2, "speaker-2", 33, 35, answer)},
     item(sendReport, speaker2, std::nullopt, {1, 2}),
     grounded(speaker2, "speaker-2")},
    {"answer 31 seconds after the request",
     {said(1, "you", 0, 3, request), said(2, "speaker-2", 34, 36, answer)},
     item(sendReport, speaker2, std::nullopt, {1, 2}),
     unbacked()},
    {"request not cited",
     {said(1, "you", 0, 3, request), said(2, "speaker-2", 10, 12, answer)},
     item(sendReport, speaker2, std::nullopt, {2}),
     unbacked()},
    {"request by the owner's own speaker",
     {said(1, "speaker-2", 0, 3, request), said(2, "speaker-2", 10, 12, answer)},
     item(sendReport, speaker2, std::nullopt, {1, 2}),
     unbacked()},
    {"request without a question mark",
     {said(1, "you", 0, 3, "Speaker 2, can you send the report."), said(2, "speaker-2", 10, 12, answer)},
     item(sendReport, speaker2, std::nullopt, {1, 2}),
     unbacked()},
    {"request addressed to someone else",
     {said(1, "you", 0, 3, "Ana, can you send the report?"), said(2, "speaker-2", 10, 12, answer)},
     item(sendReport, speaker2, std::nullopt, {1, 2}),
     unbacked()},
    {"another segment between request and answer",
     {said(1, "you", 0, 3, request), said(3, "others", 4, 5, "Hello."), said(2, "speaker-2", 10, 12, answer)},
     item(sendReport, speaker2, std::nullopt, {1, 2}),
     unbacked()},

    // Later contradictions.
    {"bare negation within 30 seconds takes it back and clears the due wording",
     {said(1, "you", 0, 4, "I'll send the report by Friday."), said(2, "speaker-2", 34, 35, "No, not that.")},
     item(sendReport, you, "Friday", {1}),
     unbacked()},
    {"negation with the pronoun in a contraction: that's",
     {said(1, "you", 0, 4, "I'll send the report."), said(2, "speaker-2", 10, 11, "No, that's wrong.")},
     item(sendReport, you, std::nullopt, {1}),
     unbacked()},
    {"negation with the pronoun in a contraction: it's",
     {said(1, "you", 0, 4, "I'll send the report."), said(2, "speaker-2", 10, 11, "No, it's off.")},
     item(sendReport, you, std::nullopt, {1}),
     unbacked()},
    {"negation with the pronoun in a contraction: this'll, typographic apostrophe",
     {said(1, "you", 0, 4, "I'll send the report."), said(2, "speaker-2", 10, 11, "No, this’ll wait.")},
     item(sendReport, you, std::nullopt, {1}),
     unbacked()},
    {"bare negation 40 seconds later",
     {said(1, "you", 0, 4, "I'll send the report by Friday."), said(2, "speaker-2", 44, 45, "No, not that.")},
     item(sendReport, you, "Friday", {1}),
     grounded(you, "you", "Friday")},
    {"negation naming the task 40 seconds later",
     {said(1, "you", 0, 4, "I'll send the report."), said(2, "speaker-2", 44, 45, "We won't do the report.")},
     item(sendReport, you, std::nullopt, {1}),
     unbacked()},
    {"negation naming only the action 40 seconds later",
     {said(1, "you", 0, 4, "I'll send the report."), said(2, "speaker-2", 44, 45, "Don't send it.")},
     item(sendReport, you, std::nullopt, {1}),
     grounded(you, "you")},
    {"negation before the commitment",
     {said(2, "speaker-2", 0, 1, "No, not that."), said(1, "you", 2, 4, "I'll send the report.")},
     item(sendReport, you, std::nullopt, {1}),
     grounded(you, "you")},
    {"a withdrawal before the latest of two commitments",
     {said(1, "you", 0, 2, "I'll send the report."), said(2, "speaker-2", 20, 21, "Cancel it."),
      said(3, "you", 60, 62, "I'll send the report after all.")},
     item(sendReport, you, std::nullopt, {1, 3}),
     grounded(you, "you")},
    {"a withdrawal after the latest commitment",
     {said(1, "you", 0, 2, "I'll send the report."), said(2, "speaker-2", 20, 21, "Cancel it.")},
     item(sendReport, you, std::nullopt, {1}),
     unbacked()},

    // Evidence that cannot be used voids the whole item.
    {"no sources",
     {said(1, "you", 0, 4, "I'll send the report by Friday.")},
     item(sendReport, you, "Friday", {}),
     unbacked()},
    {"a source repeated",
     {said(1, "you", 0, 4, "I'll send the report by Friday.")},
     item(sendReport, you, "Friday", {1, 1}),
     unbacked()},
    {"a source no segment has",
     {said(1, "you", 0, 4, "I'll send the report by Friday.")},
     item(sendReport, you, "Friday", {1, 9}),
     unbacked()},
    {"a source two segments carry",
     {said(1, "you", 0, 4, "I'll send the report by Friday."), said(1, "you", 5, 6, "Yes.")},
     item(sendReport, you, "Friday", {1}),
     unbacked()},
    {"evidence starting after it ends",
     {said(1, "you", 0, 4, "I'll send the report by Friday."), said(2, "you", 6, 5, "Yes.")},
     item(sendReport, you, "Friday", {1, 2}),
     unbacked()},
    {"evidence with a negative start",
     {said(1, "you", 0, 4, "I'll send the report by Friday."), said(2, "you", -1, 5, "Yes.")},
     item(sendReport, you, "Friday", {1, 2}),
     unbacked()},
    {"evidence with a time that is not a number",
     {said(1, "you", 0, 4, "I'll send the report by Friday."), said(2, "you", nan, 5, "Yes.")},
     item(sendReport, you, "Friday", {1, 2}),
     unbacked()},
    {"evidence with an infinite end",
     {said(1, "you", 0, 4, "I'll send the report by Friday."), said(2, "you", 5, infinity, "Yes.")},
     item(sendReport, you, "Friday", {1, 2}),
     unbacked()},
    {"a negation with invalid times elsewhere stays out of the timeline",
     {said(1, "you", 0, 4, "I'll send the report."), said(2, "speaker-2", nan, 5, "No, not that.")},
     item(sendReport, you, std::nullopt, {1}),
     grounded(you, "you")},

    // Names and due wording holding regular-expression metacharacters.
    {"name with metacharacters asked by name",
     {said(1, "you", 0, 3, "A.B (lead)+, can you send the report?"), said(2, "speaker-6", 5, 6, answer)},
     item(sendReport, "A.B (lead)+", std::nullopt, {1, 2}),
     grounded("A.B (lead)+", "speaker-6"),
     {{"you", "You"}, {"speaker-6", "A.B (lead)+"}}},
    {"a request whose name only matches the unescaped pattern",
     {said(1, "you", 0, 3, "AxB lead, can you send the report?"), said(2, "speaker-6", 5, 6, answer)},
     item(sendReport, "A.B (lead)+", std::nullopt, {1, 2}),
     unbacked(),
     {{"you", "You"}, {"speaker-6", "A.B (lead)+"}}},
    {"due wording with metacharacters",
     {said(1, "you", 0, 4, "I'll send the report by end of Q1 (est)")},
     item(sendReport, you, "end of q1 (est)", {1}),
     grounded(you, "you", "end of Q1 (est)")},
    {"due wording that only a pattern reading would find",
     {said(1, "you", 0, 4, "I'll send the report by Friday")},
     item(sendReport, you, "by.Friday", {1}),
     grounded(you, "you")},
};

} // namespace

TEST(OwnerGroundingTest, GroundsOwnersAndDueWordingOnlyWhereTheTranscriptBacksThem)
{
    for (const GroundingCase &test : cases) {
        // Adds the row's name to each failure inside this pass of the loop; without it the
        // messages would show values but not which row they belong to.
        SCOPED_TRACE(test.name);
        const MeetingActionItem result = OwnerGrounding::ground(test.item, test.segments, test.roster);
        // EXPECT and not ASSERT, so a wrong owner does not hide the other fields or the rows that
        // follow.
        EXPECT_EQ(result.owner, test.expected.owner);
        EXPECT_EQ(result.ownerSpeakerID, test.expected.ownerSpeakerID);
        EXPECT_EQ(result.due, test.expected.due);
        EXPECT_EQ(result.grounding, test.expected.grounding);
        // Id, task and sources have to come through untouched whatever the verdict, even for
        // unusable sources such as {1, 1} or the unknown 9.
        EXPECT_EQ(result.id, test.item.id);
        EXPECT_EQ(result.task, test.item.task);
        EXPECT_EQ(result.sourceSegmentIDs, test.item.sourceSegmentIDs);
    }
}

// The single-item rules are covered above; this test is about the list keeping its length and
// order, with each item judged by its own sources.
TEST(OwnerGroundingTest, GroundsEveryItemOfAListInItsOrder)
{
    // The type is spelled out to select the list overload, since a bare {} could also mean a
    // default item.
    EXPECT_TRUE(OwnerGrounding::ground(QList<MeetingActionItem>{}, {}, roster).isEmpty());

    const QList<MeetingSegment> segments{said(1, "you", 0, 4, "I'll send the report."),
                                         said(2, "speaker-2", 5, 8, "I'll review the budget.")};
    // The first item cites the later segment, so sorting results by time would show up as a wrong
    // id. The second and third share task and source and differ in owner: segment 1 was said by
    // "you", which backs the third and not the second.
    const QList<MeetingActionItem> items{item("Review budget", speaker2, std::nullopt, {2}),
                                         item(sendReport, speaker2, std::nullopt, {1}),
                                         item(sendReport, you, std::nullopt, {1})};
    const QList<MeetingActionItem> result = OwnerGrounding::ground(items, segments, roster);
    // Has to stop the test on a mismatch, because the lines below index up to 2 and a shorter list
    // would be read past its end.
    ASSERT_EQ(result.size(), 3);
    EXPECT_EQ(result[0].id, items[0].id);
    EXPECT_EQ(result[0].owner, speaker2);
    EXPECT_EQ(result[1].id, items[1].id);
    // An unbacked item keeps its place in the list instead of being dropped, so callers can match
    // results to items by index.
    EXPECT_EQ(result[1].grounding, MeetingGrounding::unbacked);
    EXPECT_EQ(result[2].id, items[2].id);
    // The same segment that failed the item before still backs this one, so one item's verdict
    // does not carry over to the next.
    EXPECT_EQ(result[2].owner, you);
}
