/*
 * Checks the drafts StandInDraft gives for parts of a generated hour, and for their merges,
 * against the statements GeneratedMeeting lists. partsOfTheHour cuts the transcript into chunks
 * with their prompts; a test passes such a prompt to forPart, or a merge prompt to forMerge, then
 * flattens the draft with entriesOf and compares its evidence with the alias firstSaying reads
 * from the chunk's lines. The last test takes its drafts from summaryTexts instead and matches
 * them to the same parts, so both have to cut the hour alike.
 */
#include "StandInDraft.h"
#include "GeneratedMeeting.h"
#include "MeetingSummary/MeetingSummaryBudget.h"
#include "MeetingSummary/MeetingSummaryChunker.h"
#include "MeetingSummary/MeetingSummaryPrompt.h"
#include "SummaryTexts.h"

#include <QHash>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <gtest/gtest.h>

using namespace vrell;
using namespace vrell::bench;

namespace {

using Kind = MeetingStatement::Kind;

// One part of the generated hour as the summarizer cuts it, with its prompt.
struct HourPart {
    MeetingSummaryChunk chunk;
    QString prompt;
};

QString header()
{
    return MeetingSummaryPrompt::header(GeneratedMeeting::roster(), GeneratedMeeting::language());
}

QList<HourPart> partsOfTheHour()
{
    const QList<MeetingSegment> segments = GeneratedMeeting::transcript(60);
    QHash<QUuid, QString> aliases;
    // Aliases count from one in transcript order: the segment at position 0 is s1, the one at
    // position 41 is s42. Evidence in the drafts is compared as these strings.
    for (qsizetype position = 0; position < segments.size(); ++position)
        aliases.insert(segments[position].id, QStringLiteral("s%1").arg(position + 1));
    QList<HourPart> parts;
    for (const MeetingSummaryChunk &chunk : MeetingSummaryChunker::chunks(
             segments, GeneratedMeeting::roster(), aliases, GeneratedMeeting::language(), MeetingSummaryBudget()))
        parts.append({chunk, MeetingSummaryPrompt::extraction(chunk.lines, header())});
    return parts;
}

bool says(const QString &line, const MeetingStatement &statement)
{
    // Only the end of the line is compared, because the alias and speaker come before the text.
    // The spoken words are escaped first, since a chunk's lines hold them in that form.
    return line.endsWith(QStringLiteral(": ") + MeetingSummaryPrompt::escape(statement.spoken));
}

QString aliasOf(const QString &line)
{
    // Drops the opening character and stops before the first space, so "[s12 60.0-64.8] You: ..."
    // gives "s12": the space is at 4 and three characters are taken from 1. The line has to start
    // with a bracketed alias.
    return line.mid(1, line.indexOf(u' ') - 1);
}

// The alias of the part's first line that says `statement`; empty when
// none does.
QString firstSaying(const MeetingSummaryChunk &chunk, const MeetingStatement &statement)
{
    // Lines are searched in chunk order and the first match wins, so a statement repeated later in
    // the part does not change the alias expected of the draft.
    for (const QString &line : chunk.lines) {
        if (says(line, statement))
            return aliasOf(line);
    }
    return {};
}

// What a draft says of each kind of statement: its text and evidence.
struct Entry {
    Kind kind;
    QString text;
    QStringList evidence;
};

// Puts decisions, action items and open questions into one list so that one count covers all
// three. Reversed facts are left out and have to be checked separately.
QList<Entry> entriesOf(const MeetingSummaryDraft &draft)
{
    QList<Entry> entries;
    for (const MeetingSummaryFact &decision : draft.decisions)
        entries.append({Kind::decision, decision.text, decision.sourceSegmentIDs});
    for (const MeetingSummaryAction &action : draft.actionItems)
        entries.append({Kind::commitment, action.task, action.sourceSegmentIDs});
    for (const MeetingSummaryFact &question : draft.openQuestions)
        entries.append({Kind::question, question.text, question.sourceSegmentIDs});
    return entries;
}

// Returns every entry of the statement's kind whose text equals its note, not just the first, so
// that a duplicate shows as a size of 2.
QList<Entry> entriesOf(const MeetingSummaryDraft &draft, const MeetingStatement &statement)
{
    QList<Entry> found;
    for (const Entry &entry : entriesOf(draft)) {
        if (entry.kind == statement.kind && entry.text == statement.note)
            found.append(entry);
    }
    return found;
}

QStringList overviewSentences(const MeetingSummaryDraft &draft)
{
    QStringList sentences;
    // The result follows the order of statements(), not the order of the sentences in the
    // overview, so lists from two drafts can be compared directly.
    for (const MeetingStatement &statement : GeneratedMeeting::statements()) {
        if (draft.overview.contains(statement.overview))
            sentences.append(statement.overview);
    }
    return sentences;
}

TEST(StandInDraft, APartsDraftNamesEachStatementOfItsPartOnceCitingItsFirstLine)
{
    const QList<HourPart> parts = partsOfTheHour();
    // Keeps the loop below from passing merely because there were too few parts to run over.
    ASSERT_GT(parts.size(), 2);
    for (qsizetype index = 0; index < parts.size(); ++index) {
        SCOPED_TRACE(QStringLiteral("part %1").arg(index).toStdString());
        const MeetingSummaryChunk &chunk = parts[index].chunk;
        const MeetingSummaryDraft draft = StandInDraft::forPart(parts[index].prompt);
        qsizetype said = 0;
        for (const MeetingStatement &statement : GeneratedMeeting::statements()) {
            SCOPED_TRACE(statement.spoken.toStdString());
            const QString first = firstSaying(chunk, statement);
            ASSERT_FALSE(first.isEmpty()) << "an hour's part of 40-odd turns says every statement";
            ++said;
            EXPECT_TRUE(draft.overview.contains(statement.overview));
            // A context statement appears only in the overview, so it has no entry to look up.
            if (statement.kind != Kind::context) {
                const QList<Entry> entries = entriesOf(draft, statement);
                ASSERT_EQ(entries.size(), 1);
                EXPECT_EQ(entries.first().evidence, QStringList{first});
            }
            if (!statement.reversed.isEmpty()) {
                // The whole reversed list is compared with this one fact, so the check relies on a
                // single statement having a reversed text.
                const MeetingSummaryFact replaced{statement.reversed, {first}};
                EXPECT_EQ(draft.reversed, QList<MeetingSummaryFact>{replaced});
            }
        }
        // The two iterators come from separate calls, so statements() has to return a reference to
        // one and the same list. The count is needed because looking up each statement would not
        // reveal an entry that belongs to none.
        const qsizetype statementsWithEntries = std::count_if(
            GeneratedMeeting::statements().begin(), GeneratedMeeting::statements().end(),
            [](const MeetingStatement &statement) { return statement.kind != Kind::context; });
        EXPECT_EQ(entriesOf(draft).size(), statementsWithEntries) << "no entry the part does not say";
        EXPECT_EQ(overviewSentences(draft).size(), said);
        EXPECT_EQ(draft.overviewSegmentIDs.size(), said);
        // A subset test on sets: the part may have aliases the draft leaves uncited, but not the
        // other way round.
        EXPECT_TRUE(chunk.evidenceIDs.contains(draft.allEvidence())) << "every alias cited is one of the part's";
        EXPECT_LE(draft.encoded().size(), MeetingSummaryBudget().maximumDraftBytes);
    }
}

TEST(StandInDraft, ACommitmentHasItsSpeakerAsOwnerAndItsDueWordingAsSpoken)
{
    const HourPart part = partsOfTheHour().first();
    const MeetingSummaryDraft draft = StandInDraft::forPart(part.prompt);
    qsizetype commitments = 0;
    for (const MeetingStatement &statement : GeneratedMeeting::statements()) {
        if (statement.kind != Kind::commitment)
            continue;
        ++commitments;
        const auto action = std::find_if(draft.actionItems.begin(), draft.actionItems.end(),
                                         [&](const MeetingSummaryAction &item) { return item.task == statement.note; });
        ASSERT_NE(action, draft.actionItems.end()) << statement.note.toStdString();
        EXPECT_EQ(action->owner, GeneratedMeeting::roster().value(statement.speakerID));
        ASSERT_TRUE(action->due.has_value());
        // The due text has to occur literally in the spoken line, so a date worked out from those
        // words would fail.
        EXPECT_TRUE(statement.spoken.contains(*action->due)) << action->due->toStdString();
    }
    EXPECT_EQ(draft.actionItems.size(), commitments);
}

TEST(StandInDraft, AMergeCarriesEveryEntryOfBothDraftsForwardOnceWithTheEvidenceOfBoth)
{
    const QList<HourPart> parts = partsOfTheHour();
    const MeetingSummaryDraft earlier = StandInDraft::forPart(parts[0].prompt);
    const MeetingSummaryDraft later = StandInDraft::forPart(parts[1].prompt);
    const MeetingSummaryDraft merged = StandInDraft::forMerge(MeetingSummaryPrompt::merge({earlier, later}, header()));
    for (const MeetingStatement &statement : GeneratedMeeting::statements()) {
        if (statement.kind == Kind::context)
            continue;
        SCOPED_TRACE(statement.spoken.toStdString());
        const QList<Entry> entries = entriesOf(merged, statement);
        ASSERT_EQ(entries.size(), 1);
        // Order matters here: if the earlier draft cites s3 and the later one s47, the merged
        // entry has to list s3, then s47.
        EXPECT_EQ(entries.first().evidence,
                  entriesOf(earlier, statement).first().evidence + entriesOf(later, statement).first().evidence);
    }
    // Both parts say the same statements, so the merged draft has as many entries as one part's
    // draft, not the sum of the two.
    EXPECT_EQ(entriesOf(merged).size(), entriesOf(earlier).size());
    ASSERT_EQ(merged.reversed.size(), 1);
    EXPECT_EQ(merged.reversed.first().sourceSegmentIDs,
              earlier.reversed.first().sourceSegmentIDs + later.reversed.first().sourceSegmentIDs);
    // Together with the next check this bounds the merge from both sides: no critical evidence of
    // either draft may be lost, and nothing may be cited that neither of them cited.
    EXPECT_TRUE(merged.criticalEvidence().contains(earlier.criticalEvidence() | later.criticalEvidence()));
    EXPECT_TRUE((earlier.allEvidence() | later.allEvidence()).contains(merged.allEvidence()));
    EXPECT_EQ(overviewSentences(merged), overviewSentences(earlier)) << "each sentence of the overview once";
    // Unlike the entries, the overview keeps the earlier draft's citations alone instead of
    // joining both lists.
    EXPECT_EQ(merged.overviewSegmentIDs, earlier.overviewSegmentIDs);
}

TEST(StandInDraft, TheHoursSummaryEndsWithEveryStatementCitingItsFirstLineInEachPart)
{
    // The summarizer refuses a draft that cites what its request did not
    // show, drops evidence or outgrows the draft's bound: the run ends only
    // when every draft passed.
    const SummaryTexts texts = summaryTexts(60);
    const QList<HourPart> parts = partsOfTheHour();
    ASSERT_EQ(texts.partDrafts.size(), parts.size());
    // Each merge takes one more part into the notes, so four parts need three merges, and the last
    // merge draft covers the whole hour.
    ASSERT_EQ(texts.mergeDrafts.size(), parts.size() - 1);
    const MeetingSummaryDraft notes = MeetingSummaryDraft::decode(texts.mergeDrafts.last());
    for (const MeetingStatement &statement : GeneratedMeeting::statements()) {
        if (statement.kind == Kind::context)
            continue;
        SCOPED_TRACE(statement.spoken.toStdString());
        QStringList firstLines;
        // Collects one alias for each part, in part order, which is the order successive merges
        // append evidence in.
        for (const HourPart &part : parts)
            firstLines.append(firstSaying(part.chunk, statement));
        const QList<Entry> entries = entriesOf(notes, statement);
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries.first().evidence, firstLines);
    }
    EXPECT_EQ(notes.reversed.size(), 1);
    for (const QByteArray &draft : texts.partDrafts + texts.mergeDrafts)
        EXPECT_LE(draft.size(), MeetingSummaryBudget().maximumDraftBytes);
}

} // namespace
